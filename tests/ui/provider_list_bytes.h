// A LINEPROVIDERLIST as TAPI fills it when it fits: the fixed part (six
// DWORDs), one entry of three DWORDs per provider, then the file names with
// their terminating zeros. Plain bytes, so that tests with and without the
// TAPI types build their lists the same way.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct ProviderListEntry {
    std::uint32_t id;
    std::string fileName;  // stored with its terminating zero
};

inline void putDword(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value)
{
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// dwTotalSize, dwNeededSize and dwUsedSize are all the size of the list.
inline std::vector<unsigned char> providerList(const std::vector<ProviderListEntry>& entries)
{
    std::vector<unsigned char> bytes(24 + 12 * entries.size(), 0);
    putDword(bytes, 12, static_cast<std::uint32_t>(entries.size()));
    putDword(bytes, 16, static_cast<std::uint32_t>(12 * entries.size()));
    putDword(bytes, 20, 24);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = 24 + 12 * i;
        putDword(bytes, at, entries[i].id);
        putDword(bytes, at + 4, static_cast<std::uint32_t>(entries[i].fileName.size() + 1));
        putDword(bytes, at + 8, static_cast<std::uint32_t>(bytes.size()));
        bytes.insert(bytes.end(), entries[i].fileName.begin(), entries[i].fileName.end());
        bytes.push_back(0);
    }
    putDword(bytes, 0, static_cast<std::uint32_t>(bytes.size()));
    putDword(bytes, 4, static_cast<std::uint32_t>(bytes.size()));
    putDword(bytes, 8, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}
