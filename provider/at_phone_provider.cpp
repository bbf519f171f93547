#include "provider/at_phone_provider.h"

#include "port/link_thread.h"
#include "ui/config_dialog.h"

AtPhoneProvider::AtPhoneProvider(HINSTANCE moduleInstance)
    : TspProvider(moduleInstance)
{
}

LONG AtPhoneProvider::TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines,
                                               LPDWORD lpdwNumPhones, HPROVIDER hProvider,
                                               LINEEVENT lpfnLineCreateProc,
                                               PHONEEVENT lpfnPhoneCreateProc)
{
    const LONG result =
        TspProvider::TSPI_providerEnumDevices(dwPermanentProviderID, lpdwNumLines, lpdwNumPhones,
                                              hProvider, lpfnLineCreateProc, lpfnPhoneCreateProc);
    if (result != 0)
        return result;
    *lpdwNumPhones = 1;
    return 0;
}

LONG AtPhoneProvider::showConfigDialog(HWND hwndOwner)
{
    showConfigDialogBox(moduleInstance(), hwndOwner);
    return 0;
}
