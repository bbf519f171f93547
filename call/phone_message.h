#pragma once
// The record in which the telephone link hands one event from the telephone
// to its line: which call (the telephone's call reference), what happened (a
// PhoneEventKind) and the party data that came with it. The same record type
// keeps the calls of a conference while the telephone sets the conference up.

#include <cstdint>

#include "call/call_texts.h"
#include "tapi/tapi_types.h"

// What happened, as a number. The state kinds (2, 10-60) name the call state
// an event leads to; 72-109 report the outcome of a request, an even value
// success and the following odd value failure. A record may carry any 32-bit
// value; the values not named here mean nothing to the line.
enum class PhoneEventKind : std::int32_t {
    Unknown = 2,
    Idle = 10,

    BusyStation = 11,
    BusyTrunk = 12,
    BusyUnknown = 13,
    BusyUnavail = 14,

    DialtoneNormal = 15,
    DialtoneSpecial = 16,
    DialtoneInternal = 17,
    DialtoneExternal = 18,
    DialtoneUnknown = 19,
    DialtoneUnavail = 20,

    SpecialInfoNoCircuit = 21,
    SpecialInfoCustIrreg = 22,
    SpecialInfoReorder = 23,
    SpecialInfoUnknown = 24,
    SpecialInfoUnavail = 25,

    DisconnectedNormal = 26,
    DisconnectedReject = 27,
    DisconnectedPickup = 28,
    DisconnectedForwarded = 29,
    DisconnectedBusy = 30,
    DisconnectedNoAnswer = 31,
    DisconnectedBadAddress = 32,
    DisconnectedUnreachable = 33,
    DisconnectedCongestion = 34,
    DisconnectedIncompatible = 35,
    DisconnectedUnknown = 36,
    DisconnectedUnavail = 37,

    Dialing = 41,
    Proceeding = 42,
    Ringback = 43,
    OnHold = 44,
    OnHoldPendTransfer = 45,
    OnHoldPendConference = 46,
    Accepted = 47,
    Conferenced = 48,
    Connected = 50,
    Offering = 60,

    MakeCallDone = 72,
    MakeCallFailed = 73,
    SetupTransferDone = 74,
    SetupTransferFailed = 75,
    AnswerDone = 76,
    AnswerFailed = 77,
    RedirectDone = 78,
    RedirectFailed = 79,
    DropDone = 80,
    DropFailed = 81,
    SwapHoldDone = 82,
    SwapHoldFailed = 83,
    UnholdDone = 84,
    UnholdFailed = 85,
    CompleteTransferDone = 86,
    CompleteTransferFailed = 87,
    HoldDone = 88,
    HoldFailed = 89,
    DialDone = 90,
    DialFailed = 91,
    AcceptDone = 92,
    AcceptFailed = 93,
    AddToConferenceDone = 98,
    AddToConferenceFailed = 99,
    PrepareAddToConferenceDone = 108,
    PrepareAddToConferenceFailed = 109,
};

constexpr std::int32_t kindValue(PhoneEventKind kind) noexcept
{
    return static_cast<std::int32_t>(kind);
}

// Whether kind lies in first..last, both included.
constexpr bool kindInRange(PhoneEventKind kind, PhoneEventKind first, PhoneEventKind last) noexcept
{
    return kindValue(first) <= kindValue(kind) && kindValue(kind) <= kindValue(last);
}

// A request outcome: 72..109, success on even values.
constexpr bool isRequestCompletion(PhoneEventKind kind) noexcept
{
    return kindInRange(kind, PhoneEventKind::MakeCallDone,
                       PhoneEventKind::PrepareAddToConferenceFailed);
}

// Kinds with which the telephone starts a call of its own.
constexpr bool startsCall(PhoneEventKind kind) noexcept
{
    return kindInRange(kind, PhoneEventKind::DialtoneNormal, PhoneEventKind::DialtoneUnavail) ||
           kind == PhoneEventKind::OnHoldPendTransfer ||
           kind == PhoneEventKind::OnHoldPendConference || kind == PhoneEventKind::Offering;
}

// The refusals of a request that created a call: they are that call's,
// which the telephone has not named.
constexpr bool refusesCreation(PhoneEventKind kind) noexcept
{
    return kind == PhoneEventKind::MakeCallFailed || kind == PhoneEventKind::SetupTransferFailed ||
           kind == PhoneEventKind::PrepareAddToConferenceFailed;
}

class PhoneMessage {
public:
    PhoneMessage() noexcept = default;

    // Back to an empty event; reason and origin keep their values.
    void reset() noexcept
    {
        callReference_ = 0;
        kind_ = PhoneEventKind::Unknown;
        texts_.clear();
        parentConferenceCall_ = HTAPICALL{};
        parentConferenceReference_ = -1;
        releasedByTelephone_ = false;
    }

    std::int32_t callReference() const noexcept { return callReference_; }
    void setCallReference(std::int32_t reference) noexcept { callReference_ = reference; }

    PhoneEventKind kind() const noexcept { return kind_; }
    void setKind(PhoneEventKind kind) noexcept { kind_ = kind; }

    // The twelve party texts (callerID ... chargingInfo); each setter takes a
    // text of at most 79 characters and otherwise leaves the field as it was.
    const CallTexts& texts() const noexcept { return texts_; }
    CallTexts& texts() noexcept { return texts_; }

    // LINECALLREASON value of a kept call.
    DWORD reason() const noexcept { return reason_; }
    void setReason(DWORD reason) noexcept { reason_ = reason; }

    // LINECALLORIGIN value of a kept call; 0 = not given.
    DWORD origin() const noexcept { return origin_; }
    void setOrigin(DWORD origin) noexcept { origin_ = origin; }

    // TAPI's handle of the conference call, given with kind Conferenced. It is
    // pointer-sized, like every TAPI call handle on a 64-bit system.
    HTAPICALL parentConferenceCall() const noexcept { return parentConferenceCall_; }
    void setParentConferenceCall(HTAPICALL call) noexcept { parentConferenceCall_ = call; }

    // The telephone's call reference of the conference call, given with kind
    // Conferenced by a link that does not know TAPI's handles (-1: none);
    // the line takes the handle of its call with that reference.
    std::int32_t parentConferenceReference() const noexcept { return parentConferenceReference_; }
    void setParentConferenceReference(std::int32_t reference) noexcept
    {
        parentConferenceReference_ = reference;
    }

    // The telephone has released the call itself (so that TAPI's later drop
    // of it completes at once); given with the release's report.
    bool releasedByTelephone() const noexcept { return releasedByTelephone_; }
    void setReleasedByTelephone(bool released) noexcept { releasedByTelephone_ = released; }

private:
    std::int32_t callReference_ = 0;
    PhoneEventKind kind_ = PhoneEventKind::Unknown;
    CallTexts texts_;
    DWORD reason_ = 0;
    DWORD origin_ = 0;
    HTAPICALL parentConferenceCall_{};
    std::int32_t parentConferenceReference_ = -1;
    bool releasedByTelephone_ = false;
};
