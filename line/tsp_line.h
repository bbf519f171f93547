// TspLine: the generic TAPI line device of the provider framework.
//
// One line object stands for one configured telephone. It is what the
// provider and TAPI's calls reach: it owns the line's state (LineState: its
// identity and templates, its link, its calls and outstanding requests) and
// the parts that work on it, and forwards each operation to the part that
// serves it:
// - LineOpenClose: open, close and shutdown;
// - LineQueries: the questions about the line, its addresses and calls, and
//   the settings for its messages and media modes;
// - LineCallControl: the call-control requests and the closing of calls;
// - LineEventDispatch: the link's reports (it is the link's PhoneEventSink).
// The device-specific line (AtPhoneLine) builds the addresses and calls,
// checks dial strings and refines the call features.
//
// Threads and lock: TAPI's threads run the TSPI operations and the
// provider's operations; the link's parser and writer threads run the
// PhoneEventSink operations. None of them holds a lock when it calls in; the
// parts take the one line lock (LineState::mutex, a plain std::mutex) as
// their headers say, and never hold it across a wait, a write to the port or
// a call into TAPI.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "line/line_call_control.h"
#include "line/line_event_dispatch.h"
#include "line/line_queries.h"
#include "line/line_open_close.h"
#include "line/line_state.h"
#include "link/phone_event_sink.h"
#include "tapi/tapi_types.h"

struct LineCallCensus;
class PhoneMessage;
class TspAddress;
class TspCall;
class TspDevice;
class CallDirectory;

class TspLine : public PhoneEventSink {
public:
    static constexpr DWORD kTspiVersion = LineState::kTspiVersion;

    // Takes ownership of the link (may be null); the completion callback
    // completes asynchronous requests.
    TspLine(TspDevice* link, ASYNC_COMPLETION completionProc);
    TspLine(const TspLine&) = delete;
    TspLine& operator=(const TspLine&) = delete;

    // PhoneEventSink, called on the link's parser thread (and by the link's
    // writer thread and its checks on TAPI threads).
    void onPhoneEvent(const PhoneMessage& message) override;
    void setPhoneVersion(const char* version) override;
    // The telephone is gone: every outstanding request fails once, every
    // call goes DISCONNECTED (UNAVAIL) and IDLE, the line is out of service
    // and refuses new requests until it is opened again.
    void onLinkLost() override;
    // The telephone is back: the line is in service again.
    void onLinkRestored() override;
    // The link's word on a request: it completes, once, with what follows
    // its kind (the outcome rules of LineEventDispatch); one the telephone
    // did not answer in time is named in the diagnostics.
    bool onRequestOutcome(std::uint64_t token, LONG result) override;
    // The call with this reference (tests; the pointer is for the caller's
    // own thread while nothing else changes the line).
    TspCall* findCallByRef(int callReference);

    // Destroys the link first (its threads end), then the calls and
    // addresses.
    virtual ~TspLine();

    // Line-level TSPI operations, in the order of TAPI's function table.
    virtual LONG TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                                     LPLINEDEVCAPS lpLineDevCaps);
    virtual LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus);
    virtual LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine,
                               DWORD dwTSPIVersion, LINEEVENT lpfnEventProc);
    virtual LONG TSPI_lineClose(HDRVLINE hdLine);
    virtual LONG TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs);
    virtual LONG TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion,
                                         DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps);
    virtual LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID,
                                           LPLINEADDRESSSTATUS lpAddressStatus);
    virtual LONG TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall,
                                   LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress,
                                   DWORD dwCountryCode, LPLINECALLPARAMS const lpCallParams);
    virtual LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                               DWORD dwSize);
    virtual LONG TSPI_lineCloseCall(HDRVCALL hdCall);
    virtual LONG TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode);
    virtual LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes);
    virtual LONG TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                                 DWORD dwSize);
    virtual LONG TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                                 DWORD dwSize);
    virtual LONG TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                                    LPLINECALLPARAMS const lpCallParams);
    virtual LONG TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                         LPLINEEXTENSIONID lpExtensionID);
    virtual LONG TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode,
                                       LPCWSTR lpsAddress, DWORD dwSize);
    virtual LONG TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific);
    virtual LONG TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates,
                                            DWORD dwAddressStates);
    virtual LONG TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                                LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass,
                                HANDLE hTargetProcess);
    virtual LONG TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                   LPCWSTR lpszDestAddress, DWORD dwCountryCode);
    virtual LONG TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall,
                                   HDRVCALL hdHeldCall);
    virtual LONG TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                        HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                        LPLINECALLPARAMS const lpCallParams);
    virtual LONG TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                          HDRVCALL hdConsultCall);
    virtual LONG TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                               DWORD dwCountryCode);
    virtual LONG TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                           HDRVCALL hdConsultCall, HTAPICALL htConfCall,
                                           LPHDRVCALL lphdConfCall, DWORD dwTransferMode);
    virtual LONG TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
    virtual LONG TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
    virtual LONG TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                                 HTAPICALL htConsultCall,
                                                 LPHDRVCALL lphdConsultCall,
                                                 LPLINECALLPARAMS const lpCallParams);

    // Device-specific parts, called by the parts under the line lock.
    virtual TspCall* createCall(int callReference) = 0;
    virtual TspAddress* createAddress(const char* phoneNumber) = 0;
    virtual LONG validateDialString(LPCWSTR lpszDestAddress) = 0;
    virtual void refineCallFeatures(TspCall& call, const LineCallCensus& census) = 0;
    // The telephone released the call itself (the device-specific call
    // remembers it for TAPI's later drop).
    virtual void noteReleasedByPhone(TspCall& call) = 0;

    // For the provider.
    void setDeviceID(DWORD deviceID);
    // Told of every call this line creates and destroys (not owned; set it
    // before the line has calls).
    void setCallDirectory(CallDirectory* directory);
    DWORD deviceID() const;
    // The hdLine of the line's latest open: 0 until the first successful
    // open, a new value at each open of the idle line, kept while opens are
    // counted. The last close retires it (the provider no longer maps it, and
    // no later open gets it); it is still shown here until the next open.
    HDRVLINE driverHandle() const;
    DWORD tspiVersion() const { return kTspiVersion; }
    TspCall* findCall(HDRVCALL hdCall);
    void setName(const char* name);
    // The name of the line's configuration value ("Line0"), for diagnostics.
    void setValueName(const std::string& name);
    // The time limit of the requests issued from now on
    // (LineRequests::kAnswerLimit unless a test shortens it).
    void setRequestAnswerLimit(std::chrono::milliseconds limit);
    void setProviderInfo(const char* info);
    LONG addAddress(const char* phoneNumber);
    // The configuration gave the line another name or telephone number while
    // it runs: both apply at once, and an open line tells TAPI its
    // capabilities changed (LINE_LINEDEVSTATE CAPSCHANGE, when TAPI asked
    // for it). Not inside a TAPI callback.
    void changeNameAndNumber(const char* name, const char* phoneNumber);

    // Closes the link and its connection for every open that TAPI has not
    // closed, so that the link's threads have ended before the provider is
    // destroyed. Runs on a TAPI thread (TSPI_providerShutdown), never inside
    // process detach; calling it again does nothing.
    void shutdownLink();
    // The same in two halves, so that the provider closes every line at
    // once: beginShutdown tells the link to close (it never waits),
    // finishShutdown waits for it until `deadline` (not inside a TAPI
    // callback) and settles what is left.
    void beginShutdown();
    void finishShutdown(std::chrono::steady_clock::time_point deadline);

    // The three call queries (LineQueries), run under the line lock.
    LONG getCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus);
    LONG getCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo);
    LONG getCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID);

    // Read-only views for tests and the device-specific part.
    const char* lineName() const { return state_.lineName.c_str(); }
    const char* providerInfo() const { return state_.providerInfo.c_str(); }
    std::size_t addressCount() const;
    DWORD numOpens() const;

protected:
    // For the device-specific line: its capability values, and the state its
    // own TSPI_lineDrop works on (under state().mutex, the line lock).
    LINEDEVCAPS& devCaps() { return state_.devCaps; }
    LineState& state() { return state_; }
    std::mutex& lineMutex() const { return state_.mutex; }
    // Places a call on an address of this line, as the line's own calls are.
    LONG placeCall(std::unique_ptr<TspCall> call, DWORD addressID);

private:
    LineState state_;
    LineOpenClose openClose_;
    LineQueries queries_;
    LineCallControl callControl_;
    LineEventDispatch dispatch_;
};
