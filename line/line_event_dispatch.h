// LineEventDispatch: the line's side of its link's reports. Every event from
// the telephone finds or creates its call, moves the call to its new state
// and reaches TAPI as messages; every request outcome completes its request
// once, with what follows its kind (the outcome rules, kOutcomeRules); the
// loss and return of the telephone fail what waited and take the line out of
// service and back.
//
// Threads and lock: the link's parser thread calls it (the writer thread
// reports outcomes too, and the link's checks may run on TAPI threads), with
// no lock held. Each operation takes the line lock for its run and delivers
// what it collected after releasing it (LineOutbox); the loss and return of
// the telephone pass the delivery gate before the lock. It never calls the
// link.
#pragma once

#include <cstdint>

#include "tapi/tapi_types.h"

struct LineState;
class LineOutbox;
class PhoneMessage;
enum class PhoneEventKind : std::int32_t;
class TspCall;
class TspLine;

class LineEventDispatch {
public:
    // `device` is the line whose device-specific parts build calls and
    // refine their features.
    LineEventDispatch(LineState& line, TspLine& device);
    LineEventDispatch(const LineEventDispatch&) = delete;
    LineEventDispatch& operator=(const LineEventDispatch&) = delete;

    void onPhoneEvent(const PhoneMessage& message);
    // False when the request had been settled already.
    bool onRequestOutcome(std::uint64_t token, LONG result);
    void onLinkLost();
    void onLinkRestored();
    void setPhoneVersion(const char* version);
    TspCall* findCallByRef(int callReference);

private:
    // Caller holds the lock.
    void dispatchEvent(LineOutbox& out, const PhoneMessage& message);
    // The call that waits to be named, when `kind` refuses the request that
    // created it; otherwise null.
    TspCall* refusedWaitingCall(PhoneEventKind kind);
    // TAPI's handle of the conference call a member joins.
    HTAPICALL parentConferenceCall(const PhoneMessage& message) const;
    void recomputeCallFeatures();
    void updateCallParties(LineOutbox& out, TspCall* call, const PhoneMessage& message);

    LineState& line_;
    TspLine& device_;
};
