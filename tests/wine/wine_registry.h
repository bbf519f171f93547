// The provider's configuration in the registry of the Wine prefix, as the
// Windows test programs set it up: the key, its line count and line values.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

inline const char* const kConfigKeyPath = "Software\\Microsoft\\TSPINTERFACE\\ZervalisK2";

// Creates the configuration key (or opens it), sets "NumLines" to count and
// each named REG_SZ value to its text. True when every step succeeded.
inline bool writeConfiguration(DWORD count,
                               const std::vector<std::pair<std::string, std::string>>& values)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kConfigKeyPath, 0, nullptr, 0,
                        KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = RegSetValueExA(key, "NumLines", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                             sizeof count) == ERROR_SUCCESS;
    for (const auto& [name, text] : values) {
        ok = RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS &&
             ok;
    }
    RegCloseKey(key);
    return ok;
}
