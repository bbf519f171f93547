/*
 * Wraps the list search in registeredProviderIds, turning the ids it collects into one TAPI
 * result: an error is passed on, no id means 0 and at least one means already installed.
 */
#include "ui/provider_install_list.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "ui/provider_list.h"

namespace {

constexpr DWORD kApiVersion = 0x00020000;
static_assert(kProviderListFixedSize == sizeof(LINEPROVIDERLIST), "LINEPROVIDERLIST");

}  // namespace

LONG isProviderInstalled(const std::string& fileName, const ProviderListFunction& getProviderList)
{
    std::vector<std::uint32_t> ids;
    std::int32_t result = 0;
    try {
        result = registeredProviderIds(
            [&getProviderList](std::vector<std::uint32_t>& list) {
                // The list is held as 32-bit words, which aligns it for the DWORD fields of
                // LINEPROVIDERLIST; the function itself takes it as bytes.
                return static_cast<std::int32_t>(
                    getProviderList(kApiVersion, reinterpret_cast<unsigned char*>(list.data())));
            },
            // Asked for first with the size of its fixed part, then with the
            // size TAPI says it needs.
            fileName, ids, kProviderListFixedSize);
    } catch (const std::bad_alloc&) {
        return static_cast<LONG>(LINEERR_NOMEM);
    }
    if (result != 0)
        return static_cast<LONG>(result);
    return ids.empty() ? 0 : static_cast<LONG>(LINEERR_NOMULTIPLEINSTANCE);
}
