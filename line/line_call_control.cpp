#include "line/line_call_control.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "line/call_checks.h"
#include "line/handle_value.h"
#include "line/line_outbox.h"
#include "line/line_state.h"
#include "line/tsp_line.h"
#include "link/tsp_device.h"

namespace {

constexpr DWORD kAnyState = 0xFFFF;  // all sixteen LINECALLSTATE values
// The three ways a call can be held; unhold accepts each of them, and so does swap-hold for its
// held call.
constexpr DWORD kOnHoldStates =
    LINECALLSTATE_ONHOLD | LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_ONHOLDPENDCONF;

}  // namespace

LineCallControl::LineCallControl(LineState& line, TspLine& device)
    : line_(line),
      device_(device)
{
}

// ----------------------------------------------------------------- helpers

LONG LineCallControl::createRequestCall(TspCall*& created, LINECALLPARAMS* callParams,
                                        DWORD addressID, bool useCallParams, HTAPICALL htCall,
                                        LPHDRVCALL lphdCall)
{
    created = nullptr;
    std::unique_ptr<TspCall> call(device_.createCall(0));
    if (!call)
        return LINEERR_NOMEM;
    if (useCallParams) {
        const LONG checked = validateCallParams(callParams, line_.devCaps);
        if (checked != 0)
            return checked;
        call->applyCallParams(callParams);
        std::vector<const char*> numbers;
        for (const auto& address : line_.calls.addresses())
            numbers.push_back(address->phoneNumber());
        if (!addressIDFromCallParams(callParams, numbers, addressID))
            return LINEERR_OPERATIONFAILED;
    }
    call->setCallState(LINECALLSTATE_UNKNOWN);
    call->setHtCall(htCall);
    if (lphdCall != nullptr)
        *lphdCall = call->hdCall();
    TspCall* placed = call.release();
    const LONG added = line_.addCallToAddress(placed, addressID);  // owns or destroys the call
    if (added != 0)
        return added;
    line_.calls.registerWaitingCall(placed);
    created = placed;
    return 0;
}

LONG LineCallControl::checkCall(HDRVCALL hdCall, DWORD acceptedStates, TspCall*& call) const
{
    call = line_.calls.findCall(hdCall);
    if (call == nullptr)
        return LINEERR_INVALCALLHANDLE;
    return (call->callState() & acceptedStates) != 0 ? 0 : LINEERR_INVALCALLSTATE;
}

LONG LineCallControl::checkCalls(HDRVCALL hdFirst, DWORD firstStates, TspCall*& first,
                                 HDRVCALL hdSecond, DWORD secondStates, TspCall*& second) const
{
    // Both handles are looked up before either state is tested.
    first = line_.calls.findCall(hdFirst);
    second = line_.calls.findCall(hdSecond);
    if (first == nullptr || second == nullptr)
        return LINEERR_INVALCALLHANDLE;
    if ((first->callState() & firstStates) == 0 || (second->callState() & secondStates) == 0)
        return LINEERR_INVALCALLSTATE;
    return 0;
}

// A request on one call with a destination: the destination is checked
// before the call's state.
template <class LinkOperation>
LONG LineCallControl::destinationRequest(DRV_REQUESTID requestID, const char* function,
                                         HDRVCALL hdCall, LPCWSTR destination, DWORD countryCode,
                                         DWORD acceptedStates, LinkOperation operation)
{
    TspCall* call = line_.calls.findCall(hdCall);
    if (call == nullptr)
        return LINEERR_INVALCALLHANDLE;
    if (destination == nullptr)
        return LINEERR_INVALPOINTER;
    if (const LONG checked = device_.validateDialString(destination))
        return checked;
    char digits[kDestinationBufferSize];
    if (const LONG converted = destinationToAnsi(destination, digits))
        return converted;
    if ((call->callState() & acceptedStates) == 0)
        return LINEERR_INVALCALLSTATE;
    call->setCountryCode(countryCode);
    return issueRequest(
        requestID, function, {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return operation(link, call, digits, token); });
}

// A new consultation call from a connected call; only the new call waits.
template <class LinkOperation>
LONG LineCallControl::consultationRequest(DRV_REQUESTID requestID, const char* function,
                                          HDRVCALL hdCall, HTAPICALL htConsultCall,
                                          LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS callParams,
                                          LinkOperation operation)
{
    TspCall* call = nullptr;
    if (const LONG checked = checkCall(hdCall, LINECALLSTATE_CONNECTED, call))
        return checked;
    TspCall* consult = nullptr;
    if (const LONG created =
            createRequestCall(consult, callParams, 0, true, htConsultCall, lphdConsultCall))
        return created;
    return issueRequest(
        requestID, function, {consult}, consult,
        [&](TspDevice& link, RequestToken token) { return operation(link, call, consult, token); });
}

// Runs the link operation for a request whose calls are checked. `calls`
// are the calls it names; newCall is the call the request created, if any.
// The caller holds the lock throughout: no link operation waits.
template <class LinkOperation>
LONG LineCallControl::issueRequest(DRV_REQUESTID requestID, const char* function,
                                   std::initializer_list<TspCall*> calls, TspCall* newCall,
                                   LinkOperation operation)
{
    // A telephone that is gone takes no request.
    if (line_.linkLost) {
        if (newCall != nullptr)
            line_.calls.forgetCall(newCall);
        return LINEERR_OPERATIONFAILED;
    }
    const HDRVCALL created = newCall != nullptr ? newCall->hdCall() : HDRVCALL{};
    LineRequests::Calls named{};
    std::size_t count = 0;
    for (TspCall* call : calls) {
        if (count < named.size())
            named[count++] = call->hdCall();
    }
    const std::uint64_t token = line_.requests.add(requestID, function, named, created);

    // The link only queues its command: the lock stays held.
    const LONG result =
        line_.link ? operation(*line_.link, RequestToken{token}) : TspDevice::kLinkNotConnected;
    if (result == 0) {
        // Never a request without an end: the link reports one the
        // telephone leaves unanswered.
        line_.link->boundRequest(token, line_.requests.answerLimit(), newCall != nullptr);
        return static_cast<LONG>(requestID);
    }

    LineRequests::Record withdrawn;
    const bool stillPending = line_.requests.withdraw(requestID, withdrawn);
    if (stillPending) {
        if (TspCall* call = line_.calls.findCall(created))
            line_.calls.forgetCall(call);
    }
    return stillPending ? lineErrorForLink(result) : static_cast<LONG>(requestID);
}

// ---------------------------------------------------------------- requests

LONG LineCallControl::TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine,
                                        HTAPICALL htCall, LPHDRVCALL lphdCall,
                                        LPCWSTR lpszDestAddress, DWORD dwCountryCode,
                                        LPLINECALLPARAMS const lpCallParams)
{
    LineState::Lock lock(line_.mutex);
    if (hdLine != line_.hdLine)
        return LINEERR_INVALLINEHANDLE;
    if ((line_.devStatus.dwLineFeatures & LINEFEATURE_MAKECALL) == 0)
        return LINEERR_INVALLINESTATE;
    if (const LONG checked = device_.validateDialString(lpszDestAddress))
        return checked;
    char digits[kDestinationBufferSize];
    if (const LONG converted = destinationToAnsi(lpszDestAddress, digits))
        return converted;
    TspCall* call = nullptr;
    if (const LONG created = createRequestCall(call, lpCallParams, 0, true, htCall, lphdCall))
        return created;
    call->setCountryCode(dwCountryCode);
    return issueRequest(
        dwRequestID, "lineMakeCall", {call}, call,

        [&](TspDevice& link, RequestToken token) { return link.makeCall(call, digits, token); });
}

LONG LineCallControl::TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                    LPCWSTR lpszDestAddress, DWORD dwCountryCode)
{
    LineState::Lock lock(line_.mutex);
    return destinationRequest(dwRequestID, "lineDial", hdCall, lpszDestAddress, dwCountryCode,
                              kAnyState & ~(LINECALLSTATE_IDLE | LINECALLSTATE_DISCONNECTED),
                              [](TspDevice& link, TspCall* call, const char* digits,
                                 RequestToken token) { return link.dial(call, digits, token); });
}

LONG LineCallControl::TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD)
{
    LineState::Lock lock(line_.mutex);
    TspCall* call = nullptr;
    if (const LONG checked = checkCall(hdCall, kAnyState & ~LINECALLSTATE_IDLE, call))
        return checked;
    if (line_.calls.releaseWouldEndAnotherCall(call))
        return LINEERR_INVALCALLSTATE;
    return issueRequest(
        dwRequestID, "lineDrop", {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.drop(call, token); });
}

LONG LineCallControl::TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD)
{
    LineState::Lock lock(line_.mutex);
    TspCall* call = nullptr;
    if (const LONG checked =
            checkCall(hdCall, LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED, call))
        return checked;
    return issueRequest(
        dwRequestID, "lineAnswer", {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.answer(call, token); });
}

LONG LineCallControl::TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD)
{
    LineState::Lock lock(line_.mutex);
    TspCall* call = nullptr;
    if (const LONG checked = checkCall(hdCall, LINECALLSTATE_OFFERING, call))
        return checked;
    return issueRequest(
        dwRequestID, "lineAccept", {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.accept(call, token); });
}

LONG LineCallControl::TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                        LPCWSTR lpszDestAddress, DWORD dwCountryCode)
{
    LineState::Lock lock(line_.mutex);
    TspCall* call = nullptr;
    if (const LONG checked = checkCall(hdCall, LINECALLSTATE_OFFERING, call))
        return checked;
    char digits[kDestinationBufferSize];
    if (lpszDestAddress == nullptr || device_.validateDialString(lpszDestAddress) != 0 ||
        destinationToAnsi(lpszDestAddress, digits) != 0)
        return LINEERR_INVALADDRESS;
    call->setCountryCode(dwCountryCode);
    return issueRequest(
        dwRequestID, "lineRedirect", {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.redirect(call, digits, token); });
}

LONG LineCallControl::TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    LineState::Lock lock(line_.mutex);
    TspCall* call = nullptr;
    if (const LONG checked = checkCall(hdCall, LINECALLSTATE_CONNECTED, call))
        return checked;
    return issueRequest(
        dwRequestID, "lineHold", {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.hold(call, token); });
}

LONG LineCallControl::TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    LineState::Lock lock(line_.mutex);
    TspCall* call = nullptr;
    if (const LONG checked = checkCall(hdCall, kOnHoldStates, call))
        return checked;
    return issueRequest(
        dwRequestID, "lineUnhold", {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.unhold(call, token); });
}

LONG LineCallControl::TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall,
                                        HDRVCALL hdHeldCall)
{
    LineState::Lock lock(line_.mutex);
    TspCall* active = nullptr;
    TspCall* held = nullptr;
    if (const LONG checked = checkCalls(hdActiveCall, LINECALLSTATE_CONNECTED, active, hdHeldCall,
                                        kOnHoldStates, held))
        return checked;
    return issueRequest(
        dwRequestID, "lineSwapHold", {active, held}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.swapHold(active, held, token); });
}

LONG LineCallControl::TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                             HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                             LPLINECALLPARAMS const lpCallParams)
{
    LineState::Lock lock(line_.mutex);
    return consultationRequest(
        dwRequestID, "lineSetupTransfer", hdCall, htConsultCall, lphdConsultCall, lpCallParams,
        [](TspDevice& link, TspCall* call, TspCall* consult, RequestToken token) {
            return link.setupTransfer(call, consult, token);
        });
}

LONG LineCallControl::TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID,
                                                      HDRVCALL hdConfCall, HTAPICALL htConsultCall,
                                                      LPHDRVCALL lphdConsultCall,
                                                      LPLINECALLPARAMS const lpCallParams)
{
    LineState::Lock lock(line_.mutex);
    return consultationRequest(
        dwRequestID, "linePrepareAddToConference", hdConfCall, htConsultCall, lphdConsultCall,
        lpCallParams,
        [](TspDevice& link, TspCall* conference, TspCall* consult, RequestToken token) {
            return link.prepareAddToConference(conference, consult, token);
        });
}

LONG LineCallControl::TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                               HDRVCALL hdConsultCall)
{
    LineState::Lock lock(line_.mutex);
    TspCall* conference = nullptr;
    TspCall* consult = nullptr;
    if (const LONG checked =
            checkCalls(hdConfCall, LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLD, conference,
                       hdConsultCall,
                       LINECALLSTATE_CONNECTED | LINECALLSTATE_ONHOLD | LINECALLSTATE_PROCEEDING |
                           LINECALLSTATE_RINGBACK,
                       consult))
        return checked;
    return issueRequest(dwRequestID, "lineAddToConference", {conference, consult}, nullptr,
                        [&](TspDevice& link, RequestToken token) {
                            return link.addToConference(conference, consult, token);
                        });
}

LONG LineCallControl::TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                                HDRVCALL hdConsultCall, HTAPICALL htConfCall,
                                                LPHDRVCALL lphdConfCall, DWORD dwTransferMode)
{
    LineState::Lock lock(line_.mutex);
    TspCall* call = nullptr;
    TspCall* consult = nullptr;
    if (const LONG checked =
            checkCalls(hdCall, LINECALLSTATE_ONHOLDPENDTRANSFER, call, hdConsultCall,
                       LINECALLSTATE_CONNECTED | LINECALLSTATE_RINGBACK | LINECALLSTATE_BUSY |
                           LINECALLSTATE_PROCEEDING,
                       consult))
        return checked;

    if (dwTransferMode == LINETRANSFERMODE_TRANSFER) {
        return issueRequest(dwRequestID, "lineCompleteTransfer", {call, consult}, nullptr,
                            [&](TspDevice& link, RequestToken token) {
                                return link.completeTransfer(call, consult, token);
                            });
    }
    if (dwTransferMode != LINETRANSFERMODE_CONFERENCE)
        return LINEERR_OPERATIONFAILED;

    TspCall* conference = nullptr;
    if (const LONG created = createRequestCall(conference, nullptr, call->addressID(), false,
                                               htConfCall, lphdConfCall))
        return created;
    return issueRequest(dwRequestID, "lineCompleteTransfer", {call, consult, conference},
                        conference, [&](TspDevice& link, RequestToken token) {
                            return link.completeTransferAsConference(call, consult, conference,
                                                                     token);
                        });
}

// ------------------------------------------------------ synchronous requests

LONG LineCallControl::TSPI_lineCloseCall(HDRVCALL hdCall)
{
    // Through the gate: a delivery under way ends first, and none after
    // this returns carries the call.
    DeliveryGate::Inside gate(line_.gate);
    LineOutbox out(line_);
    LineState::Lock lock(line_.mutex);
    TspCall* call = line_.calls.findCall(hdCall);
    if (call == nullptr)
        return LINEERR_INVALCALLHANDLE;
    const bool releasesAnother = line_.calls.releaseWouldEndAnotherCall(call);
    // Every request still waiting on the call fails now, each once.
    const std::vector<DRV_REQUESTID> waiting = line_.requests.naming(hdCall);
    for (DRV_REQUESTID requestID : waiting)
        line_.finishRequest(out, requestID, LINEERR_OPERATIONFAILED);
    if ((line_.devCaps.dwDevCapFlags & LINEDEVCAPFLAGS_CLOSEDROP) != 0 &&
        line_.devStatus.dwNumOpens == 1 && call->callState() != LINECALLSTATE_IDLE) {
        const int reference = static_cast<int>(call->callReference());
        const bool named = line_.calls.namedCall(reference) == call;
        line_.calls.unregisterCallRef(call);
        const bool released = line_.link && !releasesAnother;
        if (released) {
            line_.link->releaseClosedCall(call);
            if (named)
                line_.calls.markReleased(reference);
        }
        if (named && line_.link)
            line_.link->callClosed(reference, released);
    } else if (line_.link &&
               line_.calls.namedCall(static_cast<int>(call->callReference())) == call) {
        line_.link->callClosed(static_cast<int>(call->callReference()), false);
    }
    return line_.calls.removeCallFromAddress(call);
}

LONG LineCallControl::TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode)
{
    std::lock_guard<std::mutex> lock(line_.mutex);
    TspCall* call = line_.calls.findCall(hdCall);
    if (call == nullptr)
        return LINEERR_INVALCALLHANDLE;
    if ((dwMediaMode & (line_.devCaps.dwMediaModes | LINEMEDIAMODE_UNKNOWN)) == 0)
        return LINEERR_INVALMEDIAMODE;
    call->setMediaMode(dwMediaMode);
    return 0;
}

LONG LineCallControl::TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific)
{
    LineOutbox out(line_);
    LineState::Lock lock(line_.mutex);
    TspCall* call = line_.calls.findCall(hdCall);
    if (call == nullptr)
        return LINEERR_INVALCALLHANDLE;
    call->setAppSpecific(dwAppSpecific);
    line_.sendCallInfo(out, call, LINECALLINFOSTATE_APPSPECIFIC);
    return 0;
}
