// LibraryDesk: the native product library loaded as the telephony service
// loads it, in a prefix made for the test whose COM1 leads to the telephone
// simulator on a pseudo-terminal; the exports the tests use resolved from it.
// The fixture of the tests that drive the provider only through its exported
// TSPI functions.
#pragma once

#include <memory>
#include <string>

#include "tapi/tapi_types.h"
#include "tools/simulator/phone_simulator.h"

namespace linetest {

// The exports a test uses.
struct Tspi {
    LONG (*providerEnumDevices)(DWORD, LPDWORD, LPDWORD, HPROVIDER, LINEEVENT, PHONEEVENT);
    LONG(*providerInit)
    (DWORD, DWORD, DWORD, DWORD, DWORD_PTR, DWORD_PTR, ASYNC_COMPLETION, LPDWORD);
    LONG (*providerShutdown)(DWORD, DWORD);
    LONG (*lineOpen)(DWORD, HTAPILINE, LPHDRVLINE, DWORD, LINEEVENT);
    LONG (*lineClose)(HDRVLINE);
    LONG (*lineSetStatusMessages)(HDRVLINE, DWORD, DWORD);
    LONG(*lineMakeCall)
    (DRV_REQUESTID, HDRVLINE, HTAPICALL, LPHDRVCALL, LPCWSTR, DWORD, LPLINECALLPARAMS);
    LONG (*lineAnswer)(DRV_REQUESTID, HDRVCALL, LPCSTR, DWORD);
    LONG (*lineDrop)(DRV_REQUESTID, HDRVCALL, LPCSTR, DWORD);
    LONG (*lineCloseCall)(HDRVCALL);
    LONG (*lineDial)(DRV_REQUESTID, HDRVCALL, LPCWSTR, DWORD);
    LONG (*lineRedirect)(DRV_REQUESTID, HDRVCALL, LPCWSTR, DWORD);
    LONG (*lineSwapHold)(DRV_REQUESTID, HDRVCALL, HDRVCALL);
    LONG (*lineSetupTransfer)(DRV_REQUESTID, HDRVCALL, HTAPICALL, LPHDRVCALL, LPLINECALLPARAMS);
    LONG (*lineCompleteTransfer)(DRV_REQUESTID, HDRVCALL, HDRVCALL, HTAPICALL, LPHDRVCALL, DWORD);
    LONG(*linePrepareAddToConference)
    (DRV_REQUESTID, HDRVCALL, HTAPICALL, LPHDRVCALL, LPLINECALLPARAMS);
    LONG (*lineAddToConference)(DRV_REQUESTID, HDRVCALL, HDRVCALL);
    LONG (*lineGetCallInfo)(HDRVCALL, LPLINECALLINFO);
    LONG (*lineGetCallStatus)(HDRVCALL, LPLINECALLSTATUS);
    LONG (*lineGetLineDevStatus)(HDRVLINE, LPLINEDEVSTATUS);
    LONG (*lineGetDevCaps)(DWORD, DWORD, DWORD, LPLINEDEVCAPS);
    LONG (*lineGetAddressCaps)(DWORD, DWORD, DWORD, DWORD, LPLINEADDRESSCAPS);
    LONG (*lineSetAppSpecific)(HDRVCALL, DWORD);
};

class LibraryDesk {
public:
    static constexpr DWORD kVersion = 0x00020000;

    LibraryDesk() = default;
    // Closes the line if one is open, shuts the provider down, unloads the
    // library, stops the simulator and removes the prefix.
    ~LibraryDesk();
    LibraryDesk(const LibraryDesk&) = delete;
    LibraryDesk& operator=(const LibraryDesk&) = delete;

    // Makes the prefix with one line "Desk" on COM1 and `moreValues` (lines
    // of the registry file's key, each ending in CR LF), starts the simulator
    // with `options` on the prefix's COM1, loads the library and initialises
    // the provider with one line. A failure is a test failure (use
    // ASSERT_NO_FATAL_FAILURE).
    void start(zk2::sim::SimulatorOptions options, const std::string& moreValues = std::string());

    Tspi tspi{};
    std::unique_ptr<zk2::sim::PhoneSimulator> sim;
    std::string prefix;
    // The open line; closed at the end unless the test closed it and set
    // it back to {}.
    HDRVLINE line{};

private:
    void load();
    void* library_ = nullptr;
};

}  // namespace linetest
