/*
 * Fetches a provider list through a caller-supplied function and picks out the IDs of entries
 * whose file name matches. registeredProviderIds owns the buffer and retries with a larger one
 * until the reported needed size fits, then passes the bytes to providerIdsNamed. That parser
 * checks each offset against the buffer size before reading through it.
 */
#include "ui/provider_list.h"

#include <cstring>

#include "config/text_compare.h"

namespace {

// LINEPROVIDERLIST: six DWORDs, then LINEPROVIDERENTRY records of three
// DWORDs each; every offset counts from the start of the list.
constexpr std::size_t kFixedSize = kProviderListFixedSize;
constexpr std::size_t kNeededSizeAt = 4;
constexpr std::size_t kNumProvidersAt = 12;
constexpr std::size_t kListOffsetAt = 20;
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kFilenameSizeAt = 4;
constexpr std::size_t kFilenameOffsetAt = 8;

constexpr std::int32_t kNoMemory = static_cast<std::int32_t>(0x80000044u);
constexpr std::size_t kLargestSize = 1u << 20;
constexpr int kAttempts = 4;

std::uint32_t readDword(const unsigned char* list, std::size_t at)
{
    // Copying bytes avoids an aligned access, since offsets taken from the list need not be
    // multiples of four.
    std::uint32_t value = 0;
    std::memcpy(&value, list + at, sizeof value);
    return value;
}

}  // namespace

std::vector<std::uint32_t> providerIdsNamed(const unsigned char* list, std::size_t size,
                                            const std::string& fileName)
{
    std::vector<std::uint32_t> ids;
    if (size < kFixedSize)
        return ids;
    const std::size_t count = readDword(list, kNumProvidersAt);
    const std::size_t first = readDword(list, kListOffsetAt);
    for (std::size_t i = 0; i < count; ++i) {
        // Dividing the remaining space avoids overflow in i * kEntrySize: with size 4096 and first
        // 24, indexes 0 to 338 fit, whatever count says.
        if (first > size || i >= (size - first) / kEntrySize)
            break;
        const std::size_t entry = first + i * kEntrySize;
        const std::size_t textSize = readDword(list, entry + kFilenameSizeAt);
        const std::size_t textAt = readDword(list, entry + kFilenameOffsetAt);
        // Subtracting after the first test cannot wrap, whereas textAt + textSize could where
        // size_t is 32 bits.
        if (textAt > size || textSize > size - textAt)
            continue;
        const char* text = reinterpret_cast<const char*>(list + textAt);
        // The text ends at its first NUL or at textSize, so a missing terminator is harmless.
        const std::string path(text, strnlen(text, textSize));
        const std::size_t slash = path.rfind('\\');
        if (equalNoCase(slash == std::string::npos ? path : path.substr(slash + 1), fileName)) {
            ids.push_back(readDword(list, entry));
        }
    }
    return ids;
}

std::int32_t registeredProviderIds(const FillProviderList& fill, const std::string& fileName,
                                   std::vector<std::uint32_t>& ids, std::size_t firstSize)
{
    std::size_t size = firstSize < kFixedSize ? kFixedSize : firstSize;
    for (int attempt = 0; attempt < kAttempts && size <= kLargestSize; ++attempt) {
        // The extra element covers sizes that are not multiples of four: 4098 bytes get 1025
        // DWORDs, or 4100 bytes.
        std::vector<std::uint32_t> list(size / sizeof(std::uint32_t) + 1, 0);
        list[0] = static_cast<std::uint32_t>(size);
        const std::int32_t result = fill(list);
        if (result != 0)
            return result;
        // A zero result can still mean a partial list, so only this comparison ends the retries.
        const std::size_t needed = list[kNeededSizeAt / sizeof(std::uint32_t)];
        if (needed <= size) {
            // Replaces the caller's earlier contents; on every error path ids stays unchanged.
            ids = providerIdsNamed(reinterpret_cast<const unsigned char*>(list.data()), size,
                                   fileName);
            return 0;
        }
        size = needed;
    }
    return kNoMemory;
}
