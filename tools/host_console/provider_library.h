// The provider library as the telephony service sees it: loaded by path,
// with the TSPI exports the host console uses resolved by name.
#pragma once

#include <memory>
#include <string>

#include "tapi/tapi_types.h"

struct ProviderExports {
    LONG(TSPIAPI* lineNegotiateTSPIVersion)(DWORD, DWORD, DWORD, LPDWORD) = nullptr;
    LONG(TSPIAPI* providerEnumDevices)
    (DWORD, LPDWORD, LPDWORD, HPROVIDER, LINEEVENT, PHONEEVENT) = nullptr;
    LONG(TSPIAPI* providerInit)
    (DWORD, DWORD, DWORD, DWORD, DWORD_PTR, DWORD_PTR, ASYNC_COMPLETION, LPDWORD) = nullptr;
    LONG(TSPIAPI* providerShutdown)(DWORD, DWORD) = nullptr;
    LONG(TSPIAPI* providerCreateLineDevice)(DWORD_PTR, DWORD) = nullptr;
    LONG(TSPIAPI* providerUIIdentify)(LPWSTR) = nullptr;
    LONG(TSPIAPI* lineOpen)(DWORD, HTAPILINE, LPHDRVLINE, DWORD, LINEEVENT) = nullptr;
    LONG(TSPIAPI* lineClose)(HDRVLINE) = nullptr;
    LONG(TSPIAPI* lineGetDevCaps)(DWORD, DWORD, DWORD, LPLINEDEVCAPS) = nullptr;
    LONG(TSPIAPI* lineGetAddressCaps)(DWORD, DWORD, DWORD, DWORD, LPLINEADDRESSCAPS) = nullptr;
    LONG(TSPIAPI* lineGetLineDevStatus)(HDRVLINE, LPLINEDEVSTATUS) = nullptr;
    LONG(TSPIAPI* lineSetStatusMessages)(HDRVLINE, DWORD, DWORD) = nullptr;
    LONG(TSPIAPI* lineMakeCall)
    (DRV_REQUESTID, HDRVLINE, HTAPICALL, LPHDRVCALL, LPCWSTR, DWORD, LPLINECALLPARAMS) = nullptr;
    LONG(TSPIAPI* lineDial)(DRV_REQUESTID, HDRVCALL, LPCWSTR, DWORD) = nullptr;
    LONG(TSPIAPI* lineAnswer)(DRV_REQUESTID, HDRVCALL, LPCSTR, DWORD) = nullptr;
    LONG(TSPIAPI* lineAccept)(DRV_REQUESTID, HDRVCALL, LPCSTR, DWORD) = nullptr;
    LONG(TSPIAPI* lineDrop)(DRV_REQUESTID, HDRVCALL, LPCSTR, DWORD) = nullptr;
    LONG(TSPIAPI* lineCloseCall)(HDRVCALL) = nullptr;
    LONG(TSPIAPI* lineRedirect)(DRV_REQUESTID, HDRVCALL, LPCWSTR, DWORD) = nullptr;
    LONG(TSPIAPI* lineHold)(DRV_REQUESTID, HDRVCALL) = nullptr;
    LONG(TSPIAPI* lineUnhold)(DRV_REQUESTID, HDRVCALL) = nullptr;
    LONG(TSPIAPI* lineSwapHold)(DRV_REQUESTID, HDRVCALL, HDRVCALL) = nullptr;
    LONG(TSPIAPI* lineSetupTransfer)
    (DRV_REQUESTID, HDRVCALL, HTAPICALL, LPHDRVCALL, LPLINECALLPARAMS) = nullptr;
    LONG(TSPIAPI* lineCompleteTransfer)
    (DRV_REQUESTID, HDRVCALL, HDRVCALL, HTAPICALL, LPHDRVCALL, DWORD) = nullptr;
    LONG(TSPIAPI* lineAddToConference)(DRV_REQUESTID, HDRVCALL, HDRVCALL) = nullptr;
    LONG(TSPIAPI* linePrepareAddToConference)
    (DRV_REQUESTID, HDRVCALL, HTAPICALL, LPHDRVCALL, LPLINECALLPARAMS) = nullptr;
    LONG(TSPIAPI* lineGetCallInfo)(HDRVCALL, LPLINECALLINFO) = nullptr;
    LONG(TSPIAPI* lineGetCallStatus)(HDRVCALL, LPLINECALLSTATUS) = nullptr;
};

// The module of the loaded provider library, whose string resources name
// its configuration key (Windows); null on Linux, whose strings are built in.
HINSTANCE providerModuleInstance();

// A loaded provider library. Unloading it (destruction) runs the library's
// own unload, which destroys the provider.
class ProviderLibrary {
public:
    ProviderLibrary(const ProviderLibrary&) = delete;
    ProviderLibrary& operator=(const ProviderLibrary&) = delete;
    ~ProviderLibrary();

    // Loads the library and resolves every export above; on failure returns
    // null and says why in `error`.
    static std::unique_ptr<ProviderLibrary> load(const std::string& path, std::string& error);

    const ProviderExports& exports() const { return exports_; }

private:
    ProviderLibrary() = default;
    void* resolve(const char* name);

    void* handle_ = nullptr;
    ProviderExports exports_;
};
