// TspLine as the event sink of its link: every event from the telephone finds
// or creates its call, completes the request that waited for it, moves the
// call to its new state and reaches TAPI as messages and completions.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "call/call_state_rules.h"
#include "call/line_call_census.h"
#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "line/handle_value.h"
#include "link/tsp_device.h"
#include "port/tsp_connection.h"
#include "line/call_checks.h"
#include "config/diagnostics.h"
#include "line/line_outbox.h"
#include "line/tsp_line.h"
#include "call/phone_message.h"

namespace {

using Kind = PhoneEventKind;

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

// What follows the outcome of a request, by the TSPI function that issued
// it: after success, after failure. Requests not listed are only completed.
enum class AfterOutcome {
    Nothing,
    AnnounceCallCount,
    // The request that created the call failed: the call waits for a
    // reference no more (TAPI closes it).
    ForgetCreatedCall
};

struct OutcomeRule {
    const char* function;
    AfterOutcome afterSuccess;
    AfterOutcome afterFailure;
};

using After = AfterOutcome;
constexpr OutcomeRule kOutcomeRules[] = {
    {"lineMakeCall", After::AnnounceCallCount, After::ForgetCreatedCall},
    {"lineSetupTransfer", After::Nothing, After::ForgetCreatedCall},
    {"linePrepareAddToConference", After::Nothing, After::ForgetCreatedCall},
};

const OutcomeRule* outcomeRuleOf(const char* function)
{
    for (const OutcomeRule& rule : kOutcomeRules) {
        if (std::strcmp(rule.function, function) == 0)
            return &rule;
    }
    return nullptr;
}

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

TspCall* TspLine::findCallByRef(int callReference)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return namedCall(callReference);
}

bool TspLine::onRequestOutcome(std::uint64_t token, LONG result)
{
    std::string where;
    std::string function;
    std::string port;
    int seconds = 0;
    bool settled = false;
    // The diagnostic is written before TAPI hears of the failure.
    LineOutbox out(*this);
    {
        Lock lock(mutex_);
        Outstanding* request = outstandingByToken(token);
        if (request == nullptr)
            return false;  // settled already
        const Outstanding done = *request;
        const bool success = result == 0;
        settled = finishRequest(out, done.requestID, success ? 0 : lineErrorForLink(result));
        const OutcomeRule* rule = outcomeRuleOf(done.function);
        const AfterOutcome after = rule == nullptr
                                       ? AfterOutcome::Nothing
                                       : (success ? rule->afterSuccess : rule->afterFailure);
        if (settled && after == AfterOutcome::AnnounceCallCount)
            sendLineDevState(out, LINEDEVSTATE_NUMCALLS, 0, 0);
        if (settled && after == AfterOutcome::ForgetCreatedCall) {
            if (TspCall* created = findCallLocked(done.created))
                unregisterCallRef(created);
        }
        if (result == TspDevice::kNoAnswer) {
            function = done.function;
            where = valueName_;
            // The limit in whole seconds, as a person reads it.
            seconds = static_cast<int>((requestAnswerLimit_.count() + 999) / 1000);
            if (link_ && link_->connection() != nullptr &&
                link_->connection()->settings() != nullptr)
                port = link_->connection()->settings();
        }
    }
    if (settled && result == TspDevice::kNoAnswer)
        reportRequestUnanswered(where, port, function, seconds);
    return settled;
}

void TspLine::setPhoneVersion(const char* version)
{
    if (version == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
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

    // A call TAPI closed is being released: the telephone's last words about
    // it are for no one. Its idle report ends that, and so does a new call
    // under its reference: one offered, or the one a request waits for.
    if (releasedRefs_.count(reference) != 0) {
        const bool newCall =
            kind == Kind::Offering || (waitingCall() != nullptr && isRequestCompletion(kind));
        if (!newCall) {
            if (kind == Kind::Idle)
                releasedRefs_.erase(reference);
            return;
        }
        releasedRefs_.erase(reference);
    }

    // A call the telephone offers is always a call of its own: it is never
    // the call that waits for the telephone to name it (that one is named by
    // the telephone's "USE"), even when the offer crosses the PC's request.
    if (startsCall(kind) && namedCall(reference) == nullptr &&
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
    // The request's outcome, which the link reports next, settles it.
    if (refusedWaitingCall(kind) != nullptr)
        return;

    TspCall* call = namedCall(reference);
    if (call == nullptr) {
        call = waitingCall();
        if (call == nullptr)
            return;  // no call for this event
        assignCallRef(call, reference);
    }
    // A request's answer names the call it waited for (above); the request
    // itself is settled by its outcome, and the call is not changed by it.
    if (isRequestCompletion(kind))
        return;

    if (message.releasedByTelephone())
        noteReleasedByPhone(*call);
    const DWORD previousState = call->callState();
    call->applyEvent(kind);
    if (call->callState() == LINECALLSTATE_IDLE && kind == Kind::Idle)
        unregisterCallRef(call);
    recomputeCallFeatures();
    updateCallStateMode(*call, kind);

    const DWORD state = call->callState();
    if (state != previousState) {
        const DWORD_PTR mode = state == LINECALLSTATE_CONFERENCED
                                   ? handleParam(parentConferenceCall(message))
                                   : static_cast<DWORD_PTR>(call->callStateMode());
        sendCallState(out, call, state, mode, call->mediaMode());
    }
    updateCallParties(out, call, message);
}

// ------------------------------------------------------ request completion

HTAPICALL TspLine::parentConferenceCall(const PhoneMessage& message) const
{
    const TspCall* parent = namedCall(message.parentConferenceReference());
    return parent != nullptr ? parent->htCall() : message.parentConferenceCall();
}

TspCall* TspLine::refusedWaitingCall(PhoneEventKind kind)
{
    if (!refusesCreation(kind))
        return nullptr;
    return waitingCall();
}

TspLine::Outstanding* TspLine::outstandingByToken(std::uint64_t token)
{
    for (Outstanding& request : outstanding_) {
        if (request.token == token)
            return &request;
    }
    return nullptr;
}

bool TspLine::withdrawRequest(DRV_REQUESTID requestID, bool failed)
{
    for (auto request = outstanding_.begin(); request != outstanding_.end(); ++request) {
        if (request->requestID != requestID)
            continue;
        // A call this request created that still waits for the telephone to
        // name it waits no more once the request failed.
        if (failed && waitingCall_ != HDRVCALL{} && request->created == waitingCall_)
            waitingCall_ = HDRVCALL{};
        outstanding_.erase(request);
        return true;
    }
    return false;
}

bool TspLine::finishRequest(LineOutbox& out, DRV_REQUESTID requestID, LONG result)
{
    // Each request completes once.
    if (!withdrawRequest(requestID, result != 0))
        return false;
    completeRequest(out, requestID, result);
    return true;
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
