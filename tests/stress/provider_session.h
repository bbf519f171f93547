// ProviderSession: the native product library loaded as the telephony
// service loads it, with a throw-away prefix whose registry configures
// `lines` lines on COM1, COM2, ... and one telephone simulator behind each
// port (pacing off: these tests are about load, not about the line's speed).
//
//   ProviderSession session(2);
//   ASSERT_TRUE(session.start(error)) << error;   // loaded and initialised
//   session.open(0);                              // TSPI_lineOpen
//   session.phone(0).ring("0815");
//
// The destructor closes the lines still open, shuts the provider down,
// unloads the library, stops the telephones and removes the prefix.
// With ZK2_STRESS_TRACE set in the environment every telephone prints what
// it hears and says, for looking into a failure.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tapi/tapi_types.h"
#include "tests/stress/process_census.h"
#include "tools/host_console/provider_library.h"
#include "tools/host_console/wide_text.h"
#include "tools/simulator/phone_simulator.h"

namespace stress {

class ProviderSession {
public:
    static constexpr DWORD kVersion = 0x00020000;
    // COM1 to COM9 are the ports a prefix maps.
    static constexpr std::size_t kMaxLines = 9;

    explicit ProviderSession(std::size_t lines);
    ~ProviderSession();
    ProviderSession(const ProviderSession&) = delete;
    ProviderSession& operator=(const ProviderSession&) = delete;

    // Prefix, telephones, library, enumeration and TSPI_providerInit.
    bool start(std::string& error);
    // The process's threads and descriptors once the telephones ran, just
    // before the library was loaded: what an unload returns to.
    const ProcessCensus& beforeLoad() const { return beforeLoad_; }

    const ProviderExports& tspi() const { return library_->exports(); }
    zk2::sim::PhoneSimulator& phone(std::size_t line) { return *phones_.at(line); }
    std::size_t lineCount() const { return phones_.size(); }
    DWORD deviceID(std::size_t line) const { return static_cast<DWORD>(line); }
    // The handle TAPI gives the line in TSPI_lineOpen.
    static HTAPILINE tapiLine(std::size_t line);

    LONG open(std::size_t line);
    // Opens the line and waits until its telephone has taken this open's
    // "AT$STA1": the open may already end on the answer to the second
    // "ATI0", and the telephone reports its own events only from then on.
    bool openReporting(std::size_t line, std::chrono::milliseconds limit);
    LONG close(std::size_t line);
    bool isOpen(std::size_t line) const { return open_.at(line); }
    // The line's handle from its last successful open (0 before).
    HDRVLINE hdLine(std::size_t line) const { return hdLines_.at(line); }

    // Unloads the library as it stands: no TSPI_lineClose, no
    // TSPI_providerShutdown. False when it is still mapped afterwards.
    bool unloadAsItStands();

    DRV_REQUESTID nextRequestID() { return ++lastRequestID_; }

    // Asynchronous requests of TAPI: the request ID the export returned,
    // or its error code.
    LONG makeCall(std::size_t line, const std::string& number, HTAPICALL htCall, HDRVCALL& hdCall,
                  DRV_REQUESTID requestID);
    LONG answer(HDRVCALL hdCall, DRV_REQUESTID requestID);
    LONG drop(HDRVCALL hdCall, DRV_REQUESTID requestID);

private:
    ProcessCensus beforeLoad_;
    std::vector<std::unique_ptr<zk2::sim::PhoneSimulator>> phones_;
    std::unique_ptr<ProviderLibrary> library_;
    // Written by the thread that opens or closes a line, read by any.
    std::vector<std::atomic<bool>> open_;
    std::vector<std::atomic<HDRVLINE>> hdLines_;
    std::string prefix_;
    bool initialised_ = false;
    std::atomic<DRV_REQUESTID> lastRequestID_{0};
};

// Makes a prefix directory whose registry configures `lines` lines on COM1,
// COM2, ...; "" with the reason in `error` when it cannot be made. The
// telephones link dosdevices/com<n> to their ttys; the caller points
// ZK2_PREFIX at the directory.
std::string makeStressPrefix(std::size_t lines, std::string& error);

}  // namespace stress
