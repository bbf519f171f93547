#include "line/line_event_dispatch.h"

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
#include "line/line_state.h"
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

LineEventDispatch::LineEventDispatch(LineState& line, TspLine& device)
    : line_(line),
      device_(device)
{
}

void LineEventDispatch::onPhoneEvent(const PhoneMessage& message)
{
    LineOutbox out(line_);
    LineState::Lock lock(line_.mutex);
    try {
        dispatchEvent(out, message);
    } catch (const std::bad_alloc&) {
        // Out of memory on the parser thread: this event is lost, like an
        // event whose call cannot be created; what was queued still goes out.
    }
}

void LineEventDispatch::onLinkRestored()
{
    DeliveryGate::Inside gate(line_.gate);
    LineOutbox out(line_);
    LineState::Lock lock(line_.mutex);
    if (line_.devStatus.dwNumOpens == 0 || !line_.linkLost)
        return;
    line_.linkLost = false;
    line_.devStatus.dwDevStatusFlags |= LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    line_.sendLineDevState(out, LINEDEVSTATE_CONNECTED, 0, 0);
    line_.sendLineDevState(out, LINEDEVSTATE_INSERVICE, 0, 0);
}

void LineEventDispatch::onLinkLost()
{
    DeliveryGate::Inside gate(line_.gate);
    LineOutbox out(line_);
    LineState::Lock lock(line_.mutex);
    if (line_.devStatus.dwNumOpens == 0 || line_.linkLost)
        return;
    line_.linkLost = true;
    line_.failRequests(out);
    // The calls stay until TAPI closes them; the telephone's next calls are
    // new ones.
    for (const auto& address : line_.calls.addresses()) {
        for (TspCall* call : address->calls()) {
            if (call->callState() == LINECALLSTATE_IDLE)
                continue;
            line_.sendCallState(out, call, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL,
                                call->mediaMode());
            line_.sendCallState(out, call, LINECALLSTATE_IDLE, 0, call->mediaMode());
        }
    }
    line_.calls.forgetReferences();
    line_.devStatus.dwDevStatusFlags &=
        ~(LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE);
    line_.sendLineDevState(out, LINEDEVSTATE_OUTOFSERVICE, 0, 0);
    line_.sendLineDevState(out, LINEDEVSTATE_DISCONNECTED, 0, 0);
}

TspCall* LineEventDispatch::findCallByRef(int callReference)
{
    std::lock_guard<std::mutex> lock(line_.mutex);
    return line_.calls.namedCall(callReference);
}

bool LineEventDispatch::onRequestOutcome(std::uint64_t token, LONG result)
{
    std::string where;
    std::string function;
    std::string port;
    int seconds = 0;
    bool settled = false;
    // The diagnostic is written before TAPI hears of the failure.
    LineOutbox out(line_);
    {
        LineState::Lock lock(line_.mutex);
        const LineRequests::Record* request = line_.requests.byToken(token);
        if (request == nullptr)
            return false;  // settled already
        const LineRequests::Record done = *request;
        const bool success = result == 0;
        settled = line_.finishRequest(out, done.requestID, success ? 0 : lineErrorForLink(result));
        const OutcomeRule* rule = outcomeRuleOf(done.function);
        const AfterOutcome after = rule == nullptr
                                       ? AfterOutcome::Nothing
                                       : (success ? rule->afterSuccess : rule->afterFailure);
        if (settled && after == AfterOutcome::AnnounceCallCount)
            line_.sendLineDevState(out, LINEDEVSTATE_NUMCALLS, 0, 0);
        if (settled && after == AfterOutcome::ForgetCreatedCall) {
            if (TspCall* created = line_.calls.findCall(done.created))
                line_.calls.unregisterCallRef(created);
        }
        if (result == TspDevice::kNoAnswer) {
            function = done.function;
            where = line_.valueName;
            // The limit in whole seconds, as a person reads it.
            seconds = static_cast<int>((line_.requests.answerLimit().count() + 999) / 1000);
            if (line_.link && line_.link->connection() != nullptr &&
                line_.link->connection()->settings() != nullptr)
                port = line_.link->connection()->settings();
        }
    }
    if (settled && result == TspDevice::kNoAnswer)
        reportRequestUnanswered(where, port, function, seconds);
    return settled;
}

void LineEventDispatch::setPhoneVersion(const char* version)
{
    if (version == nullptr)
        return;
    std::lock_guard<std::mutex> lock(line_.mutex);
    // Longer identification texts keep their first kPhoneVersionLength characters.
    std::size_t length = 0;
    while (length < kPhoneVersionLength && version[length] != '\0')
        ++length;
    std::memcpy(line_.phoneVersion, version, length);
    line_.phoneVersion[length] = '\0';
}

void LineEventDispatch::dispatchEvent(LineOutbox& out, const PhoneMessage& message)
{
    const int reference = message.callReference();
    const Kind kind = message.kind();

    // A call TAPI closed is being released: the telephone's last words about
    // it are for no one. Its idle report ends that, and so does a new call
    // under its reference: one offered, or the one a request waits for.
    if (line_.calls.isReleased(reference)) {
        const bool newCall = kind == Kind::Offering ||
                             (line_.calls.waitingCall() != nullptr && isRequestCompletion(kind));
        if (!newCall) {
            if (kind == Kind::Idle)
                line_.calls.endReleased(reference);
            return;
        }
        line_.calls.endReleased(reference);
    }

    // A call the telephone offers is always a call of its own: it is never
    // the call that waits for the telephone to name it (that one is named by
    // the telephone's "USE"), even when the offer crosses the PC's request.
    if (startsCall(kind) && line_.calls.namedCall(reference) == nullptr &&
        (kind == Kind::Offering || line_.calls.waitingCall() == nullptr)) {
        TspCall* call = device_.createCall(reference);
        if (call == nullptr)
            return;  // out of memory: the event is lost
        call->setCallState(LINECALLSTATE_UNKNOWN);
        // The address owns the call from here on, or has destroyed it.
        if (line_.addCallToAddress(call, 0) != 0)
            return;
        if (kind == Kind::Offering)
            line_.sendLineDevState(out, LINEDEVSTATE_RINGING, 1, 1);
        line_.announceNewCall(out, call);
        line_.sendLineDevState(out, LINEDEVSTATE_NUMCALLS, 0, 0);
        line_.calls.registerCallRef(call);
    }

    // The refusal of a request that created a call is for that call, which
    // still waits to be named; the reference in the message (0) may well be
    // another call's.
    // The request's outcome, which the link reports next, settles it.
    if (refusedWaitingCall(kind) != nullptr)
        return;

    TspCall* call = line_.calls.namedCall(reference);
    if (call == nullptr) {
        call = line_.calls.waitingCall();
        if (call == nullptr)
            return;  // no call for this event
        line_.calls.assignCallRef(call, reference);
    }
    // A request's answer names the call it waited for (above); the request
    // itself is settled by its outcome, and the call is not changed by it.
    if (isRequestCompletion(kind))
        return;

    if (message.releasedByTelephone())
        device_.noteReleasedByPhone(*call);
    const DWORD previousState = call->callState();
    call->applyEvent(kind);
    if (call->callState() == LINECALLSTATE_IDLE && kind == Kind::Idle)
        line_.calls.unregisterCallRef(call);
    recomputeCallFeatures();
    updateCallStateMode(*call, kind);

    const DWORD state = call->callState();
    if (state != previousState) {
        const DWORD_PTR mode = state == LINECALLSTATE_CONFERENCED
                                   ? handleParam(parentConferenceCall(message))
                                   : static_cast<DWORD_PTR>(call->callStateMode());
        line_.sendCallState(out, call, state, mode, call->mediaMode());
    }
    updateCallParties(out, call, message);
}

// ------------------------------------------------------ request completion

HTAPICALL LineEventDispatch::parentConferenceCall(const PhoneMessage& message) const
{
    const TspCall* parent = line_.calls.namedCall(message.parentConferenceReference());
    return parent != nullptr ? parent->htCall() : message.parentConferenceCall();
}

TspCall* LineEventDispatch::refusedWaitingCall(PhoneEventKind kind)
{
    if (!refusesCreation(kind))
        return nullptr;
    return line_.calls.waitingCall();
}

// ------------------------------------------------------------ call features

void LineEventDispatch::recomputeCallFeatures()
{
    LineCallCensus census;
    for (const auto& address : line_.calls.addresses())
        census.add(*address);
    // Made once for every call below.
    const RefineCallFeatures refine = [this](TspCall& c, const LineCallCensus& cs) {
        device_.refineCallFeatures(c, cs);
    };
    const auto update = [&](TspCall* call) {
        if (call != nullptr)
            ::updateCallFeatures(*call, line_.calls.addressAt(call->addressID()),
                                 line_.devCaps.dwLineFeatures, census, refine);
    };
    // The waiting call first, where reference 0 would place it.
    update(line_.calls.waitingCall());
    for (TspCall* call : line_.calls.namedCalls())
        update(call);
}

// ----------------------------------------------------------- party details

void LineEventDispatch::updateCallParties(LineOutbox& out, TspCall* call,
                                          const PhoneMessage& message)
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
        line_.sendCallInfo(out, call, item.infoState);
    }
    if (message.origin() != 0 && message.origin() != call->origin()) {
        call->setOrigin(message.origin());
        line_.sendCallInfo(out, call, LINECALLINFOSTATE_ORIGIN);
    }
}
