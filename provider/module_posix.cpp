// The native library's load and unload: the provider is created when the
// library is loaded and destroyed when it is unloaded (or the process ends).
// The module instance is the library's load address, as a Windows instance
// handle is.
#include <dlfcn.h>

#include "provider/provider_module.h"

namespace {

HINSTANCE ownInstance()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ownInstance), &info) == 0)
        return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

__attribute__((constructor)) void onLibraryLoad()
{
    attachModuleProvider(ownInstance());
}

__attribute__((destructor)) void onLibraryUnload()
{
    detachModuleProvider();
}

}  // namespace
