// The DLL entry point: the provider lives from process attach to process
// detach.
//
// Detach runs under the loader lock, where waiting for another thread to end
// can deadlock (that thread needs the lock to exit), so nothing waits here.
// Every thread of a line (the serial port's reader, the link's parser and
// writer) holds a reference to this module and leaves with
// FreeLibraryAndExitThread. A host that calls FreeLibrary with lines open,
// without TSPI_providerShutdown, therefore gets its return at once: the
// module stays mapped, and those threads run on until the process ends.
// Detach comes only once every such thread has let its reference go, that
// is, after its body has returned; waiting is forbidden first, so that the
// lines' destructors only ask whether their threads have ended and free
// memory. When the whole process is ending (lpReserved not null) the other
// threads are already gone and the system reclaims everything, so nothing is
// touched.
#include <windows.h>

#include "port/link_thread.h"
#include "provider/provider_module.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE hinstDLL, DWORD fdwReason, LPVOID lpReserved)
{
    switch (fdwReason) {
    case DLL_PROCESS_ATTACH:
        attachModuleProvider(hinstDLL);
        break;
    case DLL_PROCESS_DETACH:
        if (lpReserved == nullptr) {
            LinkThread::forbidWaiting();
            detachModuleProvider();
        }
        break;
    default:
        break;
    }
    return TRUE;
}
