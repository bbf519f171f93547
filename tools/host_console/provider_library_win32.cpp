/*
 * Loads the provider with the Windows loader and remembers its module in a file-wide variable, so
 * that providerModuleInstance() can hand it out without a ProviderLibrary object.
 */
#include <windows.h>

#include <string>

#include "tools/host_console/provider_library.h"

namespace {
HMODULE loadedModule = nullptr;  // the console loads one provider
}  // namespace

HINSTANCE providerModuleInstance()
{
    return loadedModule;
}

namespace provider_library_detail {

void* openLibrary(const std::string& path, std::string& error)
{
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    }
    loadedModule = module;
    return reinterpret_cast<void*>(module);
}

void* findSymbol(void* handle, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void closeLibrary(void* handle)
{
    // Forgotten before it is freed, so providerModuleInstance() does not go on returning a module
    // that was released.
    if (handle == loadedModule)
        loadedModule = nullptr;
    FreeLibrary(static_cast<HMODULE>(handle));
}

}  // namespace provider_library_detail
