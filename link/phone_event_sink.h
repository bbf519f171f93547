#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tapi/tapi_types.h"

class PhoneMessage;

// Characters of the telephone's identification text that the link keeps and
// hands to its line.
inline constexpr std::size_t kPhoneVersionLength = 21;

// The answers of the telephone a request can wait for. The line keeps, with
// its record of each outstanding request, which of the request's calls waits
// for which answer; one call waits for an answer at a time (a later request
// that waits for the same answer takes it over).
enum class AwaitedAnswer {
    None,
    MakeCall,
    Dial,
    SetupTransfer,
    PrepareAdd,
    ConferenceCall,
    TransferCall,
    TransferConsult,
    Swap,
    Redirect,
    Drop,
    Answer,
    AddToConference,
    Count
};

// The line's side of a link: everything the telephone reports reaches the
// line through onPhoneEvent, and what the link needs to know of the line's
// calls it asks here, naming a call by its reference or its handle; it
// never holds a pointer to one. The operations are called on the link's
// parser and writer threads (and the queries also from the link's request
// operations on the caller's thread), so an implementation guards its own
// data, and answers "no such call" for a call it has closed.
class PhoneEventSink {
public:
    // One event from the telephone. The record belongs to the link and is
    // valid only during the call; the line copies what it keeps.
    virtual void onPhoneEvent(const PhoneMessage& message) = 0;

    // LINECALLSTATE of the line's call with this telephone call reference,
    // LINECALLSTATE_UNKNOWN (0x8000) when the line has no such call.
    virtual std::uint32_t callStateByRef(int callReference) = 0;
    // Whether the line has a call with this reference.
    virtual bool hasCall(int callReference) = 0;
    // The reference and state of the line's call with this handle; false
    // when there is none.
    virtual bool callOfHandle(HDRVCALL hdCall, int& callReference, std::uint32_t& callState) = 0;
    // Copies the reference, party texts, origin and reason of the call with
    // this reference into `record`; false when there is none.
    virtual bool copyCall(int callReference, PhoneMessage& record) = 0;
    // The telephone has released the call with this reference (so that
    // TAPI's later drop of it completes at once); false when there is none.
    virtual bool markReleasedByPhone(int callReference) = 0;
    // TAPI's handle of the call with this reference; 0 when there is none.
    virtual HTAPICALL tapiHandleOf(int callReference) = 0;

    // The request being issued (the link's request operation runs inside
    // it) waits for `answer` for its call with this handle.
    virtual void awaitAnswer(AwaitedAnswer answer, HDRVCALL hdCall) = 0;
    // Whether a call waits for `answer`.
    virtual bool awaitsAnswer(AwaitedAnswer answer) = 0;
    // The call that waits for `answer` waits no more: its reference, or none
    // when no call waits. With onlyInState (a LINECALLSTATE) nothing changes
    // unless the call is in that state.
    virtual std::optional<int> takeAnswer(AwaitedAnswer answer, std::uint32_t onlyInState) = 0;

    // The telephone's identification text (zero-terminated, at most
    // kPhoneVersionLength characters).
    virtual void setPhoneVersion(const char* version) = 0;

    // The request with this token (see TspDevice::boundRequest) had no
    // answer in time: it fails with `result` (a PHONEERR code) unless it has
    // been settled already. True when it was settled now.
    virtual bool onRequestOutcome(std::uint64_t token, LONG result)
    {
        static_cast<void>(token);
        static_cast<void>(result);
        return false;
    }

    // The device has gone (unplugged): the link has failed what it had
    // queued and forgotten the telephone's calls; nothing arrives any more.
    virtual void onLinkLost() {}
    // The device is back and the telephone has passed the open sequence
    // again; it reports as before.
    virtual void onLinkRestored() {}

protected:
    ~PhoneEventSink() = default;
};
