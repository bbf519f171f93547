// TspLine as the event sink of its link: every event from the telephone finds
// or creates its call, completes the request that waited for it, moves the
// call to its new state and reaches TAPI as messages and completions.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "call/call_state_rules.h"
#include "call/line_call_census.h"
#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "line/handle_value.h"
#include "line/line_outbox.h"
#include "line/tsp_line.h"
#include "call/phone_message.h"

namespace {

using Kind = PhoneEventKind;

// Kinds with which the telephone can start a call of its own.
bool createsCall(Kind kind)
{
    return kindInRange(kind, Kind::DialtoneNormal, Kind::DialtoneUnavail) ||
           kind == Kind::OnHoldPendTransfer || kind == Kind::OnHoldPendConference ||
           kind == Kind::Offering;
}

// One party item of an event, in the order the items are reported.
struct PartyItem {
    CallTextItem text;
    DWORD (TspCall::*flags)() const noexcept;  // none for the items without flags
    void (TspCall::*setFlags)(DWORD) noexcept;
    DWORD flagSet;  // LINECALLPARTYID_ADDRESS for a number, _NAME for a name
    DWORD infoState;
};

constexpr PartyItem kPartyItems[] = {
    {CallTextItem::CallerID, &TspCall::callerIDFlags, &TspCall::setCallerIDFlags,
     LINECALLPARTYID_ADDRESS, LINECALLINFOSTATE_CALLERID},
    {CallTextItem::CallerIDName, &TspCall::callerIDFlags, &TspCall::setCallerIDFlags,
     LINECALLPARTYID_NAME, LINECALLINFOSTATE_CALLERID},
    {CallTextItem::CalledID, &TspCall::calledIDFlags, &TspCall::setCalledIDFlags,
     LINECALLPARTYID_ADDRESS, LINECALLINFOSTATE_CALLEDID},
    {CallTextItem::CalledIDName, &TspCall::calledIDFlags, &TspCall::setCalledIDFlags,
     LINECALLPARTYID_NAME, LINECALLINFOSTATE_CALLEDID},
    {CallTextItem::ConnectedID, &TspCall::connectedIDFlags, &TspCall::setConnectedIDFlags,
     LINECALLPARTYID_ADDRESS, LINECALLINFOSTATE_CONNECTEDID},
    {CallTextItem::ConnectedIDName, &TspCall::connectedIDFlags, &TspCall::setConnectedIDFlags,
     LINECALLPARTYID_NAME, LINECALLINFOSTATE_CONNECTEDID},
    {CallTextItem::RedirectingID, &TspCall::redirectingIDFlags, &TspCall::setRedirectingIDFlags,
     LINECALLPARTYID_ADDRESS, LINECALLINFOSTATE_REDIRECTINGID},
    {CallTextItem::RedirectingIDName, &TspCall::redirectingIDFlags, &TspCall::setRedirectingIDFlags,
     LINECALLPARTYID_NAME, LINECALLINFOSTATE_REDIRECTINGID},
    {CallTextItem::RedirectionID, &TspCall::redirectionIDFlags, &TspCall::setRedirectionIDFlags,
     LINECALLPARTYID_ADDRESS, LINECALLINFOSTATE_REDIRECTIONID},
    {CallTextItem::RedirectionIDName, &TspCall::redirectionIDFlags, &TspCall::setRedirectionIDFlags,
     LINECALLPARTYID_NAME, LINECALLINFOSTATE_REDIRECTIONID},
    {CallTextItem::UserUserInfo, nullptr, nullptr, 0, LINECALLINFOSTATE_USERUSERINFO},
    {CallTextItem::ChargingInfo, nullptr, nullptr, 0, LINECALLINFOSTATE_CHARGINGINFO},
};

constexpr DWORD kPartyIDCleared = LINECALLPARTYID_UNKNOWN | LINECALLPARTYID_UNAVAIL;

using Slot = TspLine::PendingSlot;
constexpr Slot kNoSlot = Slot::Count;

// What follows the completion of a request, when a request was completed.
enum class AfterCompletion {
    Nothing,
    AnnounceCallCount,
    ForgetReference
};

// The request each pair of completion kinds answers: the success kind, the
// slot (or the two slots) of the waiting request, and what follows success
// and failure.
struct CompletionRule {
    Kind success;
    Slot first;
    Slot second;
    AfterCompletion afterSuccess;
    AfterCompletion afterFailure;
};

using After = AfterCompletion;
constexpr CompletionRule kCompletionRules[] = {
    {Kind::MakeCallDone, Slot::MakeCall, kNoSlot, After::AnnounceCallCount, After::ForgetReference},
    {Kind::SetupTransferDone, Slot::Consult, kNoSlot, After::Nothing, After::ForgetReference},
    {Kind::AnswerDone, Slot::Answer, kNoSlot, After::Nothing, After::Nothing},
    {Kind::RedirectDone, Slot::Redirect, kNoSlot, After::Nothing, After::Nothing},
    {Kind::DropDone, Slot::Drop, kNoSlot, After::Nothing, After::Nothing},
    {Kind::SwapHoldDone, Slot::Hold, Slot::Unhold, After::Nothing, After::Nothing},
    {Kind::UnholdDone, Slot::Unhold, kNoSlot, After::Nothing, After::Nothing},
    {Kind::CompleteTransferDone, Slot::Transfer, Slot::Consult, After::Nothing, After::Nothing},
    {Kind::HoldDone, Slot::Hold, kNoSlot, After::Nothing, After::Nothing},
    {Kind::DialDone, Slot::Dial, kNoSlot, After::Nothing, After::Nothing},
    {Kind::AcceptDone, Slot::Accept, kNoSlot, After::Nothing, After::Nothing},
    {Kind::AddToConferenceDone, Slot::Conference, Slot::Consult, After::Nothing, After::Nothing},
    {Kind::PrepareAddToConferenceDone, Slot::PrepareAdd, kNoSlot, After::Nothing,
     After::ForgetReference},
};

}  // namespace

void TspLine::onPhoneEvent(const PhoneMessage& message)
{
    LineOutbox out(*this);
    Lock lock(mutex_);
    try {
        dispatchEvent(out, message);
    } catch (const std::bad_alloc&) {
        // Out of memory on the reader thread: this event is lost, like an
        // event whose call cannot be created; what was queued still goes out.
    }
}

std::uint32_t TspLine::callStateByRef(int callReference)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const TspCall* call = namedCall(callReference);
    return call == nullptr ? LINECALLSTATE_UNKNOWN : call->callState();
}

TspCall* TspLine::findCallByRef(int callReference)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return namedCall(callReference);
}

bool TspLine::hasCall(int callReference)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return namedCall(callReference) != nullptr;
}

bool TspLine::callOfHandle(HDRVCALL hdCall, int& callReference, std::uint32_t& callState)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const TspCall* call = findCallLocked(hdCall);
    if (call == nullptr)
        return false;
    callReference = static_cast<int>(call->callReference());
    callState = call->callState();
    return true;
}

bool TspLine::copyCall(int callReference, PhoneMessage& record)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const TspCall* call = namedCall(callReference);
    if (call == nullptr)
        return false;
    record.setCallReference(static_cast<std::int32_t>(call->callReference()));
    record.texts() = call->texts();
    record.setOrigin(call->origin());
    record.setReason(call->reason());
    return true;
}

bool TspLine::markReleasedByPhone(int callReference)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    TspCall* call = namedCall(callReference);
    if (call == nullptr)
        return false;
    noteReleasedByPhone(*call);
    return true;
}

HTAPICALL TspLine::tapiHandleOf(int callReference)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const TspCall* call = namedCall(callReference);
    return call != nullptr ? call->htCall() : HTAPICALL{};
}

void TspLine::awaitAnswer(AwaitedAnswer answer, HDRVCALL hdCall)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (Outstanding& request : outstanding_) {
        for (NamedCall& named : request.calls) {
            if (named.answer == answer)
                named.answer = AwaitedAnswer::None;
        }
    }
    // The request being issued is the newest one.
    if (outstanding_.empty())
        return;
    for (NamedCall& named : outstanding_.back().calls) {
        if (named.hdCall == hdCall && named.hdCall != HDRVCALL{}) {
            named.answer = answer;
            return;
        }
    }
}

bool TspLine::awaitsAnswer(AwaitedAnswer answer)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const Outstanding& request : outstanding_) {
        for (const NamedCall& named : request.calls) {
            if (named.answer == answer)
                return true;
        }
    }
    return false;
}

std::optional<int> TspLine::takeAnswer(AwaitedAnswer answer, std::uint32_t onlyInState)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (Outstanding& request : outstanding_) {
        for (NamedCall& named : request.calls) {
            if (named.answer != answer)
                continue;
            const TspCall* call = findCallLocked(named.hdCall);
            if (call != nullptr && onlyInState != 0 && call->callState() != onlyInState)
                return std::nullopt;
            named.answer = AwaitedAnswer::None;
            if (call == nullptr)
                return std::nullopt;
            return static_cast<int>(call->callReference());
        }
    }
    return std::nullopt;
}

void TspLine::setPhoneVersion(const char* version)
{
    if (version == nullptr)
        return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Longer identification texts keep their first kPhoneVersionLength characters.
    std::size_t length = 0;
    while (length < kPhoneVersionLength && version[length] != '\0')
        ++length;
    std::memcpy(phoneVersion_, version, length);
    phoneVersion_[length] = '\0';
}

void TspLine::dispatchEvent(LineOutbox& out, const PhoneMessage& message)
{
    const int reference = message.callReference();
    const Kind kind = message.kind();

    // A call the telephone offers is always a call of its own: it is never
    // the call that waits for the telephone to name it (that one is named by
    // the telephone's "USE"), even when the offer crosses the PC's request.
    if (createsCall(kind) && namedCall(reference) == nullptr &&
        (kind == Kind::Offering || waitingCall() == nullptr)) {
        TspCall* call = createCall(reference);
        if (call == nullptr)
            return;  // out of memory: the event is lost
        call->setCallState(LINECALLSTATE_UNKNOWN);
        // The address owns the call from here on, or has destroyed it.
        if (addCallToAddress(call, 0) != 0)
            return;
        if (kind == Kind::Offering)
            sendLineDevState(out, LINEDEVSTATE_RINGING, 1, 1);
        announceNewCall(out, call);
        sendLineDevState(out, LINEDEVSTATE_NUMCALLS, 0, 0);
        registerCallRef(call);
    }

    // The refusal of a request that created a call is for that call, which
    // still waits to be named; the reference in the message (0) may well be
    // another call's.
    if (TspCall* waiting = refusedWaitingCall(kind)) {
        // A free reference is the one it is released under later, as for
        // any call whose creation failed.
        if (namedCall(reference) == nullptr)
            assignCallRef(waiting, reference);
        completePendingRequest(out, waiting, static_cast<DWORD>(kindValue(kind)));
        return;
    }

    TspCall* call = namedCall(reference);
    if (call == nullptr) {
        call = waitingCall();
        if (call == nullptr)
            return;  // no call for this event
        assignCallRef(call, reference);
    }

    if (completePendingRequest(out, call, static_cast<DWORD>(kindValue(kind))))
        return;  // the call's creation failed: TAPI gets nothing more for it

    const DWORD previousState = call->callState();
    call->applyEvent(kind);
    if (call->callState() == LINECALLSTATE_IDLE && kind == Kind::Idle)
        unregisterCallRef(call);
    recomputeCallFeatures();
    updateCallStateMode(*call, kind);

    const DWORD state = call->callState();
    if (state != previousState) {
        const DWORD_PTR mode = state == LINECALLSTATE_CONFERENCED
                                   ? handleParam(message.parentConferenceCall())
                                   : static_cast<DWORD_PTR>(call->callStateMode());
        sendCallState(out, call, state, mode, call->mediaMode());
    }
    updateCallParties(out, call, message);
}

// ------------------------------------------------------ request completion

TspCall* TspLine::refusedWaitingCall(PhoneEventKind kind)
{
    const Kind kinds[] = {Kind::MakeCallFailed, Kind::SetupTransferFailed,
                          Kind::PrepareAddToConferenceFailed};
    if (std::find(std::begin(kinds), std::end(kinds), kind) == std::end(kinds))
        return nullptr;
    TspCall* waiting = waitingCall();
    if (waiting == nullptr)
        return nullptr;
    const Kind successKind = static_cast<Kind>(kindValue(kind) & ~1);
    for (const CompletionRule& rule : kCompletionRules) {
        if (rule.success != successKind)
            continue;
        const SlotHolder holder = slotHolder(rule.first);
        return holder.call != nullptr && holder.call->hdCall == waiting->hdCall() ? waiting
                                                                                  : nullptr;
    }
    return nullptr;
}

bool TspLine::withdrawRequest(DRV_REQUESTID requestID, bool failed)
{
    bool wasOutstanding = false;
    for (auto request = outstanding_.begin(); request != outstanding_.end(); ++request) {
        if (request->requestID != requestID)
            continue;
        // A call this request created that still waits for the telephone to
        // name it waits no more once the request failed.
        if (failed && waitingCall_ != HDRVCALL{}) {
            for (const NamedCall& named : request->calls) {
                if (named.hdCall == waitingCall_)
                    waitingCall_ = HDRVCALL{};
            }
        }
        // With it, the other calls of a swap, a transfer or a conference
        // leave their slots.
        outstanding_.erase(request);
        wasOutstanding = true;
        break;
    }
    // A second request TAPI gave the same ID waits in no slot either.
    for (Outstanding& request : outstanding_) {
        if (request.requestID != requestID)
            continue;
        for (NamedCall& named : request.calls)
            named.slot = PendingSlot::Count;
    }
    return wasOutstanding;
}

bool TspLine::finishRequest(LineOutbox& out, DRV_REQUESTID requestID, LONG result)
{
    // Each request completes once.
    if (!withdrawRequest(requestID, result != 0))
        return false;
    completeRequest(out, requestID, result);
    return true;
}

bool TspLine::completeSlots(LineOutbox& out, TspCall* call, PendingSlot first, PendingSlot second,
                            LONG result)
{
    const SlotHolder a = slotHolder(first);
    const SlotHolder b = second == PendingSlot::Count ? SlotHolder{} : slotHolder(second);
    const bool inFirst = a.call != nullptr && a.call->hdCall == call->hdCall();
    const bool inSecond = b.call != nullptr && b.call->hdCall == call->hdCall();
    if (!inFirst && !inSecond)
        return false;
    const DRV_REQUESTID requestID = inFirst ? a.requestID : b.requestID;
    if (a.call != nullptr)
        a.call->slot = PendingSlot::Count;
    if (b.call != nullptr)
        b.call->slot = PendingSlot::Count;
    return requestID != 0 && finishRequest(out, requestID, result);
}

bool TspLine::completePendingRequest(LineOutbox& out, TspCall* call, DWORD kindNumber)
{
    const Kind kind = static_cast<Kind>(kindNumber);
    if (!isRequestCompletion(kind))
        return false;
    // Success kinds are even, failure kinds the odd value after them.
    const bool success = (kindNumber & 1) == 0;
    const Kind successKind = static_cast<Kind>(kindNumber & ~DWORD{1});
    for (const CompletionRule& rule : kCompletionRules) {
        if (rule.success != successKind)
            continue;
        const LONG result = success ? 0 : LINEERR_OPERATIONFAILED;
        const bool completed = completeSlots(out, call, rule.first, rule.second, result);
        const AfterCompletion after = success ? rule.afterSuccess : rule.afterFailure;
        if (completed && after == AfterCompletion::AnnounceCallCount)
            sendLineDevState(out, LINEDEVSTATE_NUMCALLS, 0, 0);
        if (completed && after == AfterCompletion::ForgetReference) {
            // The request that created the call failed. The record's party
            // texts belong to an earlier event, and TAPI closes the call.
            unregisterCallRef(call);
            return true;
        }
        return false;
    }
    return false;  // 94-97 and 100-107 answer no request
}

// ------------------------------------------------------------ call features

void TspLine::recomputeCallFeatures()
{
    LineCallCensus census;
    for (const auto& address : addresses_)
        census.add(*address);
    // Made once for every call below.
    const RefineCallFeatures refine = [this](TspCall& c, const LineCallCensus& cs) {
        refineCallFeatures(c, cs);
    };
    const auto update = [&](TspCall* call) {
        if (call != nullptr)
            ::updateCallFeatures(*call, addressAt(call->addressID()), devCaps_.dwLineFeatures,
                                 census, refine);
    };
    // The waiting call first, where reference 0 would place it.
    update(waitingCall());
    for (const auto& entry : callRefs_)
        update(findCallLocked(entry.second));
}

// ----------------------------------------------------------- party details

void TspLine::updateCallParties(LineOutbox& out, TspCall* call, const PhoneMessage& message)
{
    for (const PartyItem& item : kPartyItems) {
        const AnsiText& text = message.texts().text(item.text);
        if (text.empty() || text == call->texts().text(item.text))
            continue;
        call->texts().setText(item.text, text.c_str());
        if (item.flags != nullptr) {
            const DWORD flags = ((call->*item.flags)() & ~kPartyIDCleared) | item.flagSet;
            (call->*item.setFlags)(flags);
        }
        sendCallInfo(out, call, item.infoState);
    }
    if (message.origin() != 0 && message.origin() != call->origin()) {
        call->setOrigin(message.origin());
        sendCallInfo(out, call, LINECALLINFOSTATE_ORIGIN);
    }
}
