// The library's exported functions: thin wrappers that hand each call to the
// provider operation of the same name with its arguments unchanged. Without a
// provider they answer LINEERR_NOMEM (phone functions PHONEERR_NOMEM).
// Nothing is thrown across an export: an allocation failure inside the
// provider is answered like a missing provider.
#include <new>

#include "ui/config_dialog.h"
#include "provider/provider_module.h"
#include "tapi/tapi_types.h"
#include "provider/tsp_provider.h"

#ifdef _WIN32
#define ZK2_EXPORTED
#else
#define ZK2_EXPORTED __attribute__((visibility("default")))
#endif

#define ZK2_EXPORT(kind, name, params, args)                                                       \
    extern "C" ZK2_EXPORTED LONG TSPIAPI name params                                               \
    {                                                                                              \
        TspProvider* provider = moduleProvider();                                                  \
        if (provider == nullptr)                                                                   \
            return kind##ERR_NOMEM;                                                                \
        try {                                                                                      \
            return provider->name args;                                                            \
        } catch (...) {                                                                            \
            return kind##ERR_NOMEM;                                                                \
        }                                                                                          \
    }
#include "tapi/tspi_exports.inc"
#undef ZK2_EXPORT

extern "C" ZK2_EXPORTED LONG TSPIAPI TSPI_providerConfig(HWND, DWORD)
{
    return 0;
}

extern "C" ZK2_EXPORTED INT_PTR CALLBACK ConfigDlgProc(HWND hwnd, UINT msg, WPARAM wParam,
                                                       LPARAM lParam)
{
    try {
        return configDlgProc(hwnd, msg, wParam, lParam);
    } catch (...) {
        return FALSE;
    }
}
