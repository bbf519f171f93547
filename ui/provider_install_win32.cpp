#include <windows.h>

#include "ui/provider_install.h"
#include "ui/provider_install_list.h"

namespace {

using LineGetProviderList = LONG(WINAPI*)(DWORD, LINEPROVIDERLIST*);

}  // namespace

LONG isProviderInstalled(const std::string& fileName)
{
    // From the system folder only: never a tapi32.dll beside the application.
    HMODULE tapi = LoadLibraryExA("tapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!tapi)
        return LINEERR_OPERATIONFAILED;
    // Through the generic function type, which any function pointer converts
    // to and from without a warning.
    const auto getList = reinterpret_cast<LineGetProviderList>(
        reinterpret_cast<void (*)()>(GetProcAddress(tapi, "lineGetProviderList")));
    LONG result = LINEERR_OPERATIONFAILED;
    if (getList) {
        result = isProviderInstalled(fileName, [getList](DWORD apiVersion, unsigned char* list) {
            return getList(apiVersion, reinterpret_cast<LINEPROVIDERLIST*>(list));
        });
    }
    FreeLibrary(tapi);
    return result;
}

HINSTANCE providerModuleInstance()
{
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&providerModuleInstance), &module);
    return module;
}
