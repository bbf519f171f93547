// The DLL entry point: the provider lives from process attach to process
// detach.
//
// Detach runs under the loader lock, where waiting for another thread to end
// can deadlock (that thread needs the lock to exit). Nothing waits here: the
// lines stop their links, and with them the reader threads, when TAPI closes
// them and at TSPI_providerShutdown, both on TAPI's threads. When the whole
// process is ending (lpReserved not null) the other threads are already gone
// and the system reclaims everything, so the provider is not torn down.
#include <windows.h>

#include "provider/provider_module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpReserved)
{
    switch (fdwReason) {
    case DLL_PROCESS_ATTACH:
        attachModuleProvider(hinstDLL);
        break;
    case DLL_PROCESS_DETACH:
        if (lpReserved == nullptr)
            detachModuleProvider();
        break;
    default:
        break;
    }
    return TRUE;
}
