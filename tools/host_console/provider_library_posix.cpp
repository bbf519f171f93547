/*
 * Loads the provider through the dynamic linker, with dlerror's text as the reason on failure.
 */
#include <dlfcn.h>

#include <string>

#include "tools/host_console/provider_library.h"

HINSTANCE providerModuleInstance()
{
    return nullptr;
}

namespace provider_library_detail {

void* openLibrary(const std::string& path, std::string& error)
{
    // RTLD_NOW makes an unresolved function of the library fail here, not at its first call;
    // RTLD_LOCAL keeps its symbols from libraries loaded later.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        error = why != nullptr ? why : ("cannot load " + path);
    }
    return handle;
}

void* findSymbol(void* handle, const char* name)
{
    return dlsym(handle, name);
}

void closeLibrary(void* handle)
{
    dlclose(handle);
}

}  // namespace provider_library_detail
