#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "tapi/tapi_types.h"

class PhoneMessage;

// Characters of the telephone's identification text that the link keeps and
// hands to its line.
inline constexpr std::size_t kPhoneVersionLength = 21;

// The answers of the telephone a request can wait for. The link keeps which
// request (by its token) waits for which answer; one request waits for an
// answer at a time (a later request that waits for the same answer takes it
// over).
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
    // Copies the reference, party texts, origin and reason of the call with
    // this reference into `record`; false when there is none.
    virtual bool copyCall(int callReference, PhoneMessage& record) = 0;
    // The telephone has released the call with this reference (so that
    // TAPI's later drop of it completes at once); false when there is none.
    virtual bool markReleasedByPhone(int callReference) = 0;
    // TAPI's handle of the call with this reference; 0 when there is none.
    virtual HTAPICALL tapiHandleOf(int callReference) = 0;

    // The telephone's identification text (zero-terminated, at most
    // kPhoneVersionLength characters).
    virtual void setPhoneVersion(const char* version) = 0;

    // The outcome of the request with this token (the token its link
    // operation was given): 0 when the telephone did what was asked, a
    // PHONEERR code when it refused or the command could not be written,
    // TspDevice::kNoAnswer when the telephone gave no answer in time. Each
    // request is settled once; an outcome for a request that has been
    // settled already (by the line's own close, say) changes nothing. True
    // when the request was settled now.
    virtual bool onRequestOutcome(std::uint64_t token, LONG result) = 0;

    // The device has gone (unplugged): the link has failed what it had
    // queued and forgotten the telephone's calls; nothing arrives any more.
    virtual void onLinkLost() {}
    // The device is back and the telephone has passed the open sequence
    // again; it reports as before.
    virtual void onLinkRestored() {}

protected:
    ~PhoneEventSink() = default;
};
