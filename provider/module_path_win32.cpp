#include "provider/module_path.h"

#include <windows.h>

#include <vector>

std::u16string moduleFilePath(HINSTANCE moduleInstance, std::size_t maxUnits)
{
    std::vector<wchar_t> path(maxUnits + 1, L'\0');
    const DWORD length =
        GetModuleFileNameW(moduleInstance, path.data(), static_cast<DWORD>(path.size()));
    // A path that filled the buffer was cut: no path is better than a part of one.
    if (length == 0 || length >= maxUnits)
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(path.data()), length);
}
