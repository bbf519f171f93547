// LineState: what one line knows, shared by the parts of the line (open and
// close, event dispatch, call control, queries) and guarded by one lock.
//
// It holds the line's TAPI identity and templates, its link, its calls
// (LineCallRegistry) and its outstanding requests (LineRequests), and puts
// TAPI's messages for them into a LineOutbox.
//
// Threads and the line lock: TAPI's threads (the TSPI operations) and the
// link's parser and writer threads (its reports) use it. `mutex`, a plain
// lock, guards every field below it except `link`, which is set at
// construction and reset only at destruction.
// - The lock is held while the link queues a request's command (the link
//   never calls the line back from a request operation, and none of them
//   waits for the telephone).
// - It is not held while the link opens or closes (those wait for the
//   telephone, whose answers the parser thread reports under the lock), nor
//   while TAPI's LINEEVENT or ASYNC_COMPLETION runs: messages and completions
//   are collected under the lock and delivered, in order, after it has been
//   released (LineOutbox, through `gate`).
// - `gate` is entered before the lock, never while it is held.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "call/ansi_text.h"
#include "line/delivery_gate.h"
#include "line/line_call_registry.h"
#include "line/line_requests.h"
#include "link/phone_event_sink.h"
#include "tapi/tapi_types.h"

class LineOutbox;
class TspCall;
class TspDevice;

struct LineState {
    using Lock = std::unique_lock<std::mutex>;
    // The only TSPI version the line supports.
    static constexpr DWORD kTspiVersion = 0x00020000;
    static constexpr DWORD kDevCapsSize = sizeof(LINEDEVCAPS);
    static constexpr DWORD kDevStatusSize = sizeof(LINEDEVSTATUS);

    // Takes ownership of the link (may be null); gives the templates their
    // values.
    LineState(TspDevice* link, ASYNC_COMPLETION completionProc);
    ~LineState();
    LineState(const LineState&) = delete;
    LineState& operator=(const LineState&) = delete;

    // Messages to TAPI, queued in the outbox (caller holds the lock). None
    // goes out while the line has no event procedure.
    void sendLineDevState(LineOutbox& out, DWORD state, DWORD_PTR param2, DWORD_PTR param3);
    void announceNewCall(LineOutbox& out, TspCall* call);
    void sendCallState(LineOutbox& out, TspCall* call, DWORD state, DWORD_PTR mode,
                       DWORD mediaMode);
    void sendCallInfo(LineOutbox& out, TspCall* call, DWORD infoStates);
    // Places a call on an address of this line (caller holds the lock).
    LONG addCallToAddress(TspCall* call, DWORD addressID);

    // Completes the request unless it has completed already; true when it
    // completed now. A failed request also frees the waiting place of the
    // call it created (caller holds the lock).
    bool finishRequest(LineOutbox& out, DRV_REQUESTID requestID, LONG result);
    // Every outstanding request fails, each once (caller holds the lock).
    void failRequests(LineOutbox& out);

    // For the outbox, each under the lock. Whether what was collected during
    // this open is for no one any more: the open has been closed, or its
    // close has begun.
    bool closedSince(std::uint64_t generation) const;
    // Whether a message collected during this open, for this call (0: none),
    // may still reach TAPI.
    bool deliverable(std::uint64_t generation, HDRVCALL hdCall) const;
    // TAPI's handle for a call it was told of; a NULL handle declines the
    // call, which the line then forgets (the telephone's call is left alone).
    void storeTapiCallHandle(HDRVCALL hdCall, HTAPICALL htCall);

    mutable std::mutex mutex;
    // Passed while messages are delivered and while a call or the line
    // closes.
    DeliveryGate gate;
    // The line's last open is being closed: what its threads still carry to
    // the gate is for no one.
    bool closing = false;
    bool shuttingDown = false;  // between beginShutdown and finishShutdown
    // Counts the opens of the line; a message carries the open it belongs to.
    std::uint64_t openGeneration = 0;
    // The name of the line's configuration value ("Line0"), for diagnostics.
    std::string valueName;
    DWORD deviceID = 0;
    LINEEXTENSIONID extensionID{};
    HDRVLINE hdLine = 0;
    HTAPILINE htLine = 0;
    LINEDEVSTATUS devStatus{};
    LINEDEVCAPS devCaps{};
    LINEEVENT eventProc = nullptr;
    AnsiText providerInfo;  // a text that does not fit leaves the field as it was
    AnsiText lineName;
    LineCallRegistry calls;
    LineRequests requests;
    bool linkLost = false;  // the telephone is gone since this open
    char phoneVersion[kPhoneVersionLength + 1] = "";
    std::unique_ptr<TspDevice> link;
};
