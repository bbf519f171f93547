// TspLine: the generic TAPI line device of the provider framework.
//
// One line object stands for one configured telephone. It holds the line's
// TAPI identity and templates, owns its link to the telephone and its
// addresses (which own the calls), answers every line-level TSPI operation
// the provider forwards to it, and is the event sink of its link.
//
// Threads and the line lock: TAPI's threads run the TSPI operations, the
// link's parser and writer threads run the PhoneEventSink operations. One
// lock per line guards the calls, the call-reference map, the waiting call
// and the outstanding requests. Each request gets a token that the link
// settles it by (onRequestOutcome); which answer of the telephone settles
// which request is the link's record, not the line's.
// - A request holds it while the link queues its command with the request's
//   token. The link never calls the line back from a request operation (it
//   only reports upward, on its own threads), so the lock is a plain one.
//   No link operation that a request calls waits for the telephone.
// - It is not held while the link opens or closes (those wait for the
//   telephone, whose answers the parser thread reports under the lock).
// - It is never held while TAPI's LINEEVENT or ASYNC_COMPLETION is called:
//   messages and completions are collected under the lock and delivered, in
//   order, after it has been released (LineOutbox).
#pragma once

#include <array>
#include <chrono>
#include <initializer_list>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <memory>
#include <mutex>
#include <vector>

#include "call/ansi_text.h"
#include "line/delivery_gate.h"
#include "link/phone_event_sink.h"
#include "tapi/tapi_types.h"

struct LineCallCensus;
class PhoneMessage;
enum class PhoneEventKind : std::int32_t;
class TspAddress;
class TspCall;
class TspDevice;
class LineOutbox;
class CallDirectory;

class TspLine : public PhoneEventSink {
public:
    static constexpr DWORD kTspiVersion = 0x00020000;
    static constexpr std::size_t kTextFieldSize = AnsiText::kCapacity;
    static constexpr std::size_t kDestinationSize = 128;
    // Every request that waits for the telephone has an answer within this,
    // or fails.
    static constexpr std::chrono::milliseconds kRequestAnswerLimit{10000};

    // Takes ownership of the link (may be null); the completion callback
    // completes asynchronous requests.
    TspLine(TspDevice* link, ASYNC_COMPLETION completionProc);
    TspLine(const TspLine&) = delete;
    TspLine& operator=(const TspLine&) = delete;

    // PhoneEventSink, called on the link's parser thread (and by the link's
    // checks on TAPI threads).
    void onPhoneEvent(const PhoneMessage& message) override;
    void setPhoneVersion(const char* version) override;
    // The telephone is gone: every outstanding request fails once, every
    // call goes DISCONNECTED (UNAVAIL) and IDLE, the line is out of service
    // and refuses new requests until it is opened again.
    void onLinkLost() override;
    // The telephone is back: the line is in service again.
    void onLinkRestored() override;
    // The link's word on a request: it completes, once, with what follows
    // its kind (the outcome rules in line_event_dispatch.cpp); one the
    // telephone did not answer in time is named in the diagnostics.
    bool onRequestOutcome(std::uint64_t token, LONG result) override;
    // The call with this reference, for the line's own thread (tests).
    TspCall* findCallByRef(int callReference);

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

    // Device-specific parts.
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
    // The time limit of the requests issued from now on (kRequestAnswerLimit
    // unless a test shortens it).
    void setRequestAnswerLimit(std::chrono::milliseconds limit);
    void setProviderInfo(const char* info);
    LONG addAddress(const char* phoneNumber);
    // The configuration gave the line another name or telephone number while
    // it runs: both apply at once, and an open line tells TAPI its
    // capabilities changed (LINE_LINEDEVSTATE CAPSCHANGE, when TAPI asked
    // for it). Not inside a TAPI callback.
    void changeNameAndNumber(const char* name, const char* phoneNumber);

    // Closes the link and its connection for every open that TAPI has not
    // closed, so that the connection's reader thread has ended before the
    // provider is destroyed. Runs on a TAPI thread (TSPI_providerShutdown),
    // never inside process detach; calling it again does nothing.
    void shutdownLink();
    // The same in two halves, so that the provider closes every line at
    // once: beginShutdown tells the link to close (it never waits),
    // finishShutdown waits for it until `deadline` (not inside a TAPI
    // callback) and settles what is left.
    void beginShutdown();
    void finishShutdown(std::chrono::steady_clock::time_point deadline);

    // The three call queries, run under the line lock so that the reader
    // thread does not change the call while it is copied out. Results as the
    // call's own operations; a call that is not on this line gives
    // LINEERR_INVALCALLHANDLE (status, info) or LINEERR_OPERATIONFAILED
    // (address ID).
    LONG getCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus);
    LONG getCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo);
    LONG getCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID);

    // Read-only views for tests and the device-specific part.
    const char* lineName() const { return lineName_.c_str(); }
    const char* providerInfo() const { return providerInfo_.c_str(); }
    std::size_t addressCount() const;
    DWORD numOpens() const;

protected:
    using Lock = std::unique_lock<std::mutex>;

    // For the device-specific line: its capability values, and the pieces
    // its own TSPI_lineDrop needs. The mutex is the line lock.
    LINEDEVCAPS& devCaps() { return devCaps_; }
    TspDevice* link() const { return link_.get(); }
    std::mutex& lineMutex() const { return mutex_; }
    // Places a call on an address of this line, as the line's own calls are.
    LONG placeCall(std::unique_ptr<TspCall> call, DWORD addressID);
    TspCall* findCallLocked(HDRVCALL hdCall) const;
    void completeRequest(LineOutbox& out, DRV_REQUESTID requestID, LONG result);
    // The telephone has gone since the line was opened (caller holds the lock).
    bool linkLost() const { return linkLost_; }
    // Whether releasing the call on the telephone would end another call:
    // another call holds the reference it would be released under (the call
    // still waits to be named, or its creation failed and the reference went
    // to a newer call).
    bool releaseWouldEndAnotherCall(const TspCall* call) const;

private:
    friend class LineOutbox;

    // Call registry (caller holds the lock).
    TspAddress* addressAt(DWORD addressID) const;
    LONG addCallToAddress(TspCall* call, DWORD addressID);
    LONG removeCallFromAddress(TspCall* call);
    LONG registerCallRef(TspCall* call);
    LONG registerWaitingCall(TspCall* call);
    LONG unregisterCallRef(TspCall* call);
    LONG assignCallRef(TspCall* call, int callReference);
    TspCall* namedCall(int callReference) const;
    template <class Query>
    LONG queryCall(HDRVCALL hdCall, LONG notOnThisLine, Query query);
    TspCall* waitingCall() const;

    // Every accepted request that has not completed, with the calls it names
    // and the call it created, if any. The link settles each by its token
    // (onRequestOutcome); a request fails at the latest when one of its calls
    // is closed, the line closes or the telephone is lost.
    static constexpr std::size_t kMaxRequestCalls = 3;
    struct Outstanding {
        DRV_REQUESTID requestID;
        std::array<HDRVCALL, kMaxRequestCalls> calls;
        // Names this request to the link (TAPI may give a later request the
        // same ID); never 0.
        std::uint64_t token = 0;
        const char* function = "";  // the TSPI function, for diagnostics
        HDRVCALL created{};         // the call the request created
    };
    Outstanding* outstandingByToken(std::uint64_t token);

    // Messages to TAPI, queued in the outbox (caller holds the lock).
    void sendLineDevState(LineOutbox& out, DWORD state, DWORD_PTR param2, DWORD_PTR param3);
    void announceNewCall(LineOutbox& out, TspCall* call);
    void sendCallState(LineOutbox& out, TspCall* call, DWORD state, DWORD_PTR mode,
                       DWORD mediaMode);
    void sendCallInfo(LineOutbox& out, TspCall* call, DWORD infoStates);
    // TAPI's handle for a call it was told of; a NULL handle declines the
    // call, which the line then forgets (the telephone's call is left alone).
    void storeTapiCallHandle(HDRVCALL hdCall, HTAPICALL htCall);
    // Whether a message collected during this open of the line, for this call
    // (0: none), may still reach TAPI.
    bool deliverable(std::uint64_t openGeneration, HDRVCALL hdCall) const;
    // Whether what was collected during this open is for no one any more:
    // the open has been closed, or its close has begun.
    bool closedSince(std::uint64_t openGeneration) const;
    // The line's last open has been closed: every outstanding request fails,
    // each once, and every call is destroyed (caller holds the lock).
    void settleAtClose(LineOutbox& out);
    void forgetCall(TspCall* call);
    // Closes the link and its connection for one open.
    void closeLinkOnce();

    // Event dispatch (line_event_dispatch.cpp; caller holds the lock).
    void dispatchEvent(LineOutbox& out, const PhoneMessage& message);
    // The call that waits to be named, when `kind` refuses the request that
    // created it; otherwise null.
    TspCall* refusedWaitingCall(PhoneEventKind kind);
    // TAPI's handle of the conference call a member joins (caller holds the
    // lock).
    HTAPICALL parentConferenceCall(const PhoneMessage& message) const;
    // Takes the request out of the outstanding requests; false when it was
    // not outstanding. failed: it also frees the waiting place of
    // a call it created.
    bool withdrawRequest(DRV_REQUESTID requestID, bool failed);
    // Completes the request unless it has completed already; true when it
    // completed now.
    bool finishRequest(LineOutbox& out, DRV_REQUESTID requestID, LONG result);
    void recomputeCallFeatures();
    void updateCallParties(LineOutbox& out, TspCall* call, const PhoneMessage& message);

    // Call control helpers (line_call_control.cpp).
    LONG createRequestCall(TspCall*& call, LINECALLPARAMS* callParams, DWORD addressID,
                           bool useCallParams, HTAPICALL htCall, LPHDRVCALL lphdCall);
    void undoNewCall(TspCall* call);
    LONG checkCall(HDRVCALL hdCall, DWORD acceptedStates, TspCall*& call) const;
    LONG checkCalls(HDRVCALL hdFirst, DWORD firstStates, TspCall*& first, HDRVCALL hdSecond,
                    DWORD secondStates, TspCall*& second) const;
    template <class LinkOperation>
    LONG issueRequest(DRV_REQUESTID requestID, const char* function,
                      std::initializer_list<TspCall*> calls, TspCall* newCall,
                      LinkOperation operation);
    template <class LinkOperation>
    LONG destinationRequest(DRV_REQUESTID requestID, const char* function, HDRVCALL hdCall,
                            LPCWSTR destination, DWORD countryCode, DWORD acceptedStates,
                            LinkOperation operation);
    template <class LinkOperation>
    LONG consultationRequest(DRV_REQUESTID requestID, const char* function, HDRVCALL hdCall,
                             HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                             LPLINECALLPARAMS callParams, LinkOperation operation);
    void applyPhoneVersionRule(LineOutbox& out);

    mutable std::mutex mutex_;
    // Passed while messages are delivered and while a call or the line
    // closes; entered before the line lock, never while it is held.
    DeliveryGate deliveryGate_;
    // The line's last open is being closed: what its threads still carry to
    // the gate is for no one.
    bool closing_ = false;
    bool shuttingDown_ = false;  // between beginShutdown and finishShutdown
    std::uint64_t nextToken_ = 0;
    std::chrono::milliseconds requestAnswerLimit_ = kRequestAnswerLimit;
    std::string valueName_;
    // Counts the opens of the line; a message carries the open it belongs to.
    std::uint64_t openGeneration_ = 0;
    DWORD deviceID_ = 0;
    CallDirectory* directory_ = nullptr;
    LINEEXTENSIONID extensionID_{};
    HDRVLINE hdLine_ = 0;
    HTAPILINE htLine_ = 0;
    LINEDEVSTATUS devStatus_{};
    LINEDEVCAPS devCaps_{};
    LINEEVENT eventProc_ = nullptr;
    ASYNC_COMPLETION completionProc_ = nullptr;
    std::unique_ptr<TspDevice> link_;
    AnsiText providerInfo_;  // a text that does not fit leaves the field as it was
    AnsiText lineName_;
    std::vector<Outstanding> outstanding_;
    std::vector<std::unique_ptr<TspAddress>> addresses_;
    // Calls the telephone has named, by its call reference.
    std::map<int, HDRVCALL> callRefs_;
    // The call a request created that still waits for the telephone to name
    // it (at most one; 0 = none). Kept apart from callRefs_ because the
    // telephone numbers its calls from 0, so "reference 0" is a real call.
    HDRVCALL waitingCall_ = 0;
    // References of calls TAPI closed while the telephone still had them and
    // the line sent their release: until the telephone reports them idle (or
    // offers a new call under one), what it still says of them belongs to no
    // call, and must not show up as a new call.
    std::set<int> releasedRefs_;
    // Calls a request created that the telephone has not named (yet): once
    // their request has ended they have no reference to be released under.
    std::set<HDRVCALL> unnamedCalls_;
    bool linkLost_ = false;  // the telephone is gone since this open
    char phoneVersion_[kPhoneVersionLength + 1] = "";
};
