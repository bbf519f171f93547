// Windows: the string table is a resource of the library (resources/strings.rc).
#include "config/string_resources.h"

#include <windows.h>

#include <vector>

std::string loadStringResource(HINSTANCE moduleInstance, unsigned id, std::size_t maxChars)
{
    std::vector<char> buffer(maxChars + 1, '\0');
    const int length =
        LoadStringA(moduleInstance, id, buffer.data(), static_cast<int>(buffer.size()));
    if (length <= 0) {
        return std::string();
    }
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}
