// A stand-in for tapi32.dll's installation functions, for the installer's
// tests under Wine, whose tapi32 has them as stubs that register nothing:
// lineAddProviderA, lineGetProviderListA and lineRemoveProvider keep the
// providers in HKLM\Software\ZervalisK2 TAPI stand-in (value: the
// permanent provider ID, data: the file name), so a test can see what an
// installation registered and an uninstallation removed. A second provider
// of the same file name is refused as the provider refuses it
// (LINEERR_NOMULTIPLEINSTANCE). The test puts it into the system folder as
// tapi32.dll and has Wine load it instead of its own
// (WINEDLLOVERRIDES=tapi32=n).
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr LONG kOperationFailed = static_cast<LONG>(0x80000048);
constexpr LONG kNoMultipleInstance = static_cast<LONG>(0x80000056);
constexpr LONG kStructureTooSmall = static_cast<LONG>(0x8000004D);
const char kKey[] = "Software\\ZervalisK2 TAPI stand-in";

struct Entry {
    DWORD id;
    std::string file;
};

HKEY openKey()
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

std::vector<Entry> entries(HKEY key)
{
    std::vector<Entry> list;
    for (DWORD i = 0;; ++i) {
        char name[32];
        DWORD nameSize = sizeof name;
        char data[MAX_PATH] = {};
        DWORD dataSize = sizeof data - 1;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                          &dataSize) != ERROR_SUCCESS)
            return list;
        list.push_back({static_cast<DWORD>(std::strtoul(name, nullptr, 10)), data});
    }
}

// The part of a path after its last backslash, compared without case.
bool sameFile(const std::string& a, const std::string& b)
{
    const auto tail = [](const std::string& path) {
        const std::size_t slash = path.rfind('\\');
        return slash == std::string::npos ? path : path.substr(slash + 1);
    };
    return lstrcmpiA(tail(a).c_str(), tail(b).c_str()) == 0;
}

#pragma pack(push, 1)
struct ProviderList {
    DWORD totalSize, neededSize, usedSize, numProviders, listSize, listOffset;
};
struct ProviderEntry {
    DWORD id, fileSize, fileOffset;
};
#pragma pack(pop)

}  // namespace

extern "C" {

__declspec(dllexport) LONG WINAPI lineAddProviderA(LPCSTR file, HWND, LPDWORD id)
{
    HKEY key = openKey();
    if (key == nullptr || file == nullptr || id == nullptr)
        return kOperationFailed;
    DWORD next = 1;
    for (const Entry& entry : entries(key)) {
        if (sameFile(entry.file, file)) {
            RegCloseKey(key);
            return kNoMultipleInstance;
        }
        if (entry.id >= next)
            next = entry.id + 1;
    }
    const std::string name = std::to_string(next);
    const LONG result =
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(file),
                       static_cast<DWORD>(std::strlen(file) + 1));
    RegCloseKey(key);
    *id = next;
    return result == ERROR_SUCCESS ? 0 : kOperationFailed;
}

__declspec(dllexport) LONG WINAPI lineGetProviderListA(DWORD, void* buffer)
{
    HKEY key = openKey();
    if (key == nullptr)
        return kOperationFailed;
    const std::vector<Entry> list = entries(key);
    RegCloseKey(key);
    auto* header = static_cast<ProviderList*>(buffer);
    if (header->totalSize < sizeof(ProviderList))
        return kStructureTooSmall;
    DWORD needed = sizeof(ProviderList) + static_cast<DWORD>(list.size() * sizeof(ProviderEntry));
    for (const Entry& entry : list)
        needed += static_cast<DWORD>(entry.file.size() + 1);
    const DWORD total = header->totalSize;
    std::memset(buffer, 0, total);
    header->totalSize = total;
    header->neededSize = needed;
    header->usedSize = sizeof(ProviderList);
    if (needed > total)
        return 0;
    header->usedSize = needed;
    header->numProviders = static_cast<DWORD>(list.size());
    header->listSize = static_cast<DWORD>(list.size() * sizeof(ProviderEntry));
    header->listOffset = sizeof(ProviderList);
    char* base = static_cast<char*>(buffer);
    DWORD text = header->listOffset + header->listSize;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ProviderEntry entry{list[i].id, static_cast<DWORD>(list[i].file.size() + 1), text};
        std::memcpy(base + header->listOffset + i * sizeof entry, &entry, sizeof entry);
        std::memcpy(base + text, list[i].file.c_str(), list[i].file.size() + 1);
        text += entry.fileSize;
    }
    return 0;
}

__declspec(dllexport) LONG WINAPI lineRemoveProvider(DWORD id, HWND)
{
    HKEY key = openKey();
    if (key == nullptr)
        return kOperationFailed;
    const LONG result = RegDeleteValueA(key, std::to_string(id).c_str());
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? 0 : kOperationFailed;
}
}
