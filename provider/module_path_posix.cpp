/*
 * Resolves a module to an absolute path through dladdr and realpath, or through /proc/self/exe for
 * a null instance, then converts it to UTF-16; a failure on the way gives an empty string.
 */
#include "provider/module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include "tapi/codepage.h"

#include <vector>

namespace {

std::string absoluteModulePath(HINSTANCE moduleInstance)
{
    if (moduleInstance == nullptr) {
        char program[PATH_MAX] = {};
        // readlink writes no terminating zero, so its count sets the string's length.
        const ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
        return n > 0 ? std::string(program, static_cast<std::size_t>(n)) : std::string();
    }
    Dl_info info{};
    if (::dladdr(moduleInstance, &info) == 0 || info.dli_fname == nullptr)
        return {};
    char resolved[PATH_MAX] = {};
    return ::realpath(info.dli_fname, resolved) != nullptr ? std::string(resolved) : std::string();
}

}  // namespace

std::u16string moduleFilePath(HINSTANCE moduleInstance, std::size_t maxUnits)
{
    const std::string path = absoluteModulePath(moduleInstance);
    if (path.empty())
        return {};
    std::vector<WCHAR> wide(maxUnits, 0);
    const int units =
        codepage::ansiToWide(path.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    // The count includes the terminating zero: "/a.so" gives 6, of which 5 are returned, and 1 or
    // less means no path.
    if (units <= 1)
        return {};
    return std::u16string(reinterpret_cast<const char16_t*>(wide.data()),
                          static_cast<std::size_t>(units - 1));
}
