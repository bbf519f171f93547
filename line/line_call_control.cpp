// TspLine's call-control requests. Each checks its calls and their states,
// records itself among the outstanding requests (with the calls it names and
// a token), and asks the link to send the command with that token. The
// request completes later, when the link reports its outcome
// (line_event_dispatch.cpp), or with a failure when TAPI closes one of its
// calls first, the line closes or the telephone is lost.
//
// The link queues its command under the line lock and returns at once; its
// writer thread writes it, and reports a command it could not write as a
// refusal, under the same lock as the reader thread's reports.
#include <array>
#include <initializer_list>
#include <memory>
#include <vector>

#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "line/call_checks.h"
#include "line/handle_value.h"
#include "line/line_outbox.h"
#include "line/tsp_line.h"
#include "link/tsp_device.h"

namespace {

constexpr DWORD kAnyState = 0xFFFF;  // all sixteen LINECALLSTATE values
// The three ways a call can be held; unhold accepts each of them, and so does swap-hold for its
// held call.
constexpr DWORD kOnHoldStates =
    LINECALLSTATE_ONHOLD | LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_ONHOLDPENDCONF;

}  // namespace

// ----------------------------------------------------------------- helpers

LONG TspLine::createRequestCall(TspCall*& created, LINECALLPARAMS* callParams, DWORD addressID,
                                bool useCallParams, HTAPICALL htCall, LPHDRVCALL lphdCall)
{
    // Cleared first, so a caller sees no call after any failure below.
    created = nullptr;
    // Until release() below, the pointer owns the call, so each early return destroys it and
    // nothing has to be undone on the line.
    std::unique_ptr<TspCall> call(createCall(0));
    if (!call)
        return LINEERR_NOMEM;
    if (useCallParams) {
        // Validation comes before applyCallParams because it writes defaults and limits into
        // callParams; the call then receives the corrected values.
        const LONG checked = validateCallParams(callParams, devCaps_);
        if (checked != 0)
            return checked;
        call->applyCallParams(callParams);
        std::vector<const char*> numbers;
        for (const auto& address : addresses_)
            numbers.push_back(address->phoneNumber());
        // Replaces the addressID argument, even when callParams is null, which gives 0. The
        // argument counts only when useCallParams is false, as for the conference made by
        // lineCompleteTransfer.
        if (!addressIDFromCallParams(callParams, numbers, addressID))
            return LINEERR_OPERATIONFAILED;
    }
    // UNKNOWN is one of the states in kAnyState and is not IDLE, so the state checks of lineDrop
    // and lineDial accept a call that has just been created.
    call->setCallState(LINECALLSTATE_UNKNOWN);
    call->setHtCall(htCall);
    // Written while the line lock is held and before the link is asked, so the caller's variable
    // holds the handle before any report made under that lock can name the call.
    if (lphdCall != nullptr)
        *lphdCall = call->hdCall();
    TspCall* placed = call.release();
    const LONG added = addCallToAddress(placed, addressID);  // owns or destroys the call
    // The call may already be destroyed here, so placed must not be touched; created stays null
    // and the caller has nothing to undo.
    if (added != 0)
        return added;
    registerWaitingCall(placed);
    created = placed;
    return 0;
}

void TspLine::undoNewCall(TspCall* call)
{
    if (call == nullptr)
        return;
    // The reference is unregistered while the pointer is still good. Removal from the address
    // comes last, and the call is not used after it.
    unregisterCallRef(call);
    removeCallFromAddress(call);
}

LONG TspLine::checkCall(HDRVCALL hdCall, DWORD acceptedStates, TspCall*& call) const
{
    // The caller must hold the line lock, and the pointer is good only while it does. It is set
    // even when the state is then refused, so callers must look at the result, not at the pointer.
    call = findCallLocked(hdCall);
    if (call == nullptr)
        return LINEERR_INVALCALLHANDLE;
    // Call states are single bits, so one mask can accept several. With CONNECTED (0x100) or
    // ONHOLD (0x400) accepted the mask is 0x500: a call in IDLE (0x1) gives 0 and is refused.
    return (call->callState() & acceptedStates) != 0 ? 0 : LINEERR_INVALCALLSTATE;
}

bool TspLine::releaseWouldEndAnotherCall(const TspCall* call) const
{
    // A call is released under the reference it last had: 0 for a call the
    // telephone has not named yet, the forgotten one for a call whose
    // creation failed. While another call holds that reference, the release
    // would end that call instead.
    if (call == nullptr)
        return false;
    // A call whose creation ended without the telephone naming it has no
    // reference of its own: whatever its release named would be another call.
    if (unnamedCalls_.count(call->hdCall()) != 0 && call->hdCall() != waitingCall_)
        return true;
    // If this call's reference is 3 and namedCall(3) finds a different call, the answer is true.
    // If it finds this call or none, the release can go ahead.
    const TspCall* holder = namedCall(static_cast<int>(call->callReference()));
    return holder != nullptr && holder != call;
}

LONG TspLine::checkCalls(HDRVCALL hdFirst, DWORD firstStates, TspCall*& first, HDRVCALL hdSecond,
                         DWORD secondStates, TspCall*& second) const
{
    // Both handles are looked up before either state is tested.
    first = findCallLocked(hdFirst);
    second = findCallLocked(hdSecond);
    // An unknown second handle is therefore reported as an invalid handle even when the first call
    // is in the wrong state.
    if (first == nullptr || second == nullptr)
        return LINEERR_INVALCALLHANDLE;
    if ((first->callState() & firstStates) == 0 || (second->callState() & secondStates) == 0)
        return LINEERR_INVALCALLSTATE;
    return 0;
}

// A request on one call with a destination: the destination is checked
// before the call's state.
template <class LinkOperation>
LONG TspLine::destinationRequest(DRV_REQUESTID requestID, const char* function, HDRVCALL hdCall,
                                 LPCWSTR destination, DWORD countryCode, DWORD acceptedStates,
                                 LinkOperation operation)
{
    TspCall* call = findCallLocked(hdCall);
    if (call == nullptr)
        return LINEERR_INVALCALLHANDLE;
    // A missing destination is an error here, although destinationToAnsi would turn it into empty
    // text.
    if (destination == nullptr)
        return LINEERR_INVALPOINTER;
    if (const LONG checked = validateDialString(destination))
        return checked;
    // The buffer lives until this method returns. issueRequest runs the operation before that, so
    // the lambda may capture it by reference, but the pointer is no good afterwards.
    char digits[kDestinationBufferSize];
    if (const LONG converted = destinationToAnsi(destination, digits))
        return converted;
    if ((call->callState() & acceptedStates) == 0)
        return LINEERR_INVALCALLSTATE;
    // Set after the last check, so a request refused by the checks above leaves the call's country
    // code as it was.
    call->setCountryCode(countryCode);
    return issueRequest(
        requestID, function, {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return operation(link, call, digits, token); });
}

// A new consultation call from a connected call; only the new call waits.
template <class LinkOperation>
LONG TspLine::consultationRequest(DRV_REQUESTID requestID, const char* function, HDRVCALL hdCall,
                                  HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                  LPLINECALLPARAMS callParams, LinkOperation operation)
{
    // The original call must be CONNECTED. This is tested before the new call is created, so a
    // refusal leaves nothing to remove.
    TspCall* call = nullptr;
    if (const LONG checked = checkCall(hdCall, LINECALLSTATE_CONNECTED, call))
        return checked;
    TspCall* consult = nullptr;
    if (const LONG created =
            createRequestCall(consult, callParams, 0, true, htConsultCall, lphdConsultCall))
        return created;
    // The original call goes to the link but is not among the request's calls. Closing it
    // therefore does not fail this request in TSPI_lineCloseCall, while closing the consultation
    // call does.
    return issueRequest(
        requestID, function, {consult}, consult,
        [&](TspDevice& link, RequestToken token) { return operation(link, call, consult, token); });
}

// Runs the link operation for a request whose calls are checked. `calls`
// are the calls it names; newCall is the call the request created, if any.
// The caller holds the lock throughout: no link operation waits.
template <class LinkOperation>
LONG TspLine::issueRequest(DRV_REQUESTID requestID, const char* function,
                           std::initializer_list<TspCall*> calls, TspCall* newCall,
                           LinkOperation operation)
{
    // A telephone that is gone takes no request.
    if (linkLost_) {
        // The new call was placed on its address before this test, so it has to be taken off
        // again; otherwise the line would keep a call for a request that was refused.
        if (newCall != nullptr)
            undoNewCall(newCall);
        return LINEERR_OPERATIONFAILED;
    }
    // The token is counted up for each request, so a report from the link can be matched to this
    // request and not to an earlier one.
    Outstanding request{requestID, {}, ++nextToken_, function, HDRVCALL{}};
    std::size_t named = 0;
    for (TspCall* call : calls) {
        // The bound protects the fixed number of slots. A call that found no slot would not fail
        // the request when it is closed; unused slots keep the empty handle.
        if (named < request.calls.size())
            request.calls[named++] = call->hdCall();
    }
    // Kept as a handle, not a pointer, because the failure path below looks the call up again and
    // it may be gone by then.
    request.created = newCall != nullptr ? newCall->hdCall() : HDRVCALL{};
    // Recorded before the operation runs, so that an outcome reported from inside it finds the
    // request. The failure path below allows for exactly that.
    outstanding_.push_back(request);

    // The link only queues its command: the lock stays held.
    const LONG result =
        link_ ? operation(*link_, RequestToken{request.token}) : TspDevice::kLinkNotConnected;
    if (result == 0) {
        // Never a request without an end: the link reports one the
        // telephone leaves unanswered.
        link_->boundRequest(request.token, requestAnswerLimit_, newCall != nullptr);
        // A positive return value, the request ID, tells TAPI that the request was accepted and
        // that its outcome follows through the completion callback.
        return static_cast<LONG>(requestID);
    }

    // True means the request has had no outcome yet: the new call is undone and the error is
    // returned directly. False means it was already finished while the operation ran, so the
    // request ID is returned; an error as well would end the same request twice.
    const bool stillPending = withdrawRequest(requestID, false);
    if (stillPending) {
        if (TspCall* call = findCallLocked(request.created))
            undoNewCall(call);
    }
    return stillPending ? lineErrorForLink(result) : static_cast<LONG>(requestID);
}

// ---------------------------------------------------------------- requests

LONG TspLine::TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall,
                                LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, DWORD dwCountryCode,
                                LPLINECALLPARAMS const lpCallParams)
{
    Lock lock(mutex_);
    if (hdLine != hdLine_)
        return LINEERR_INVALLINEHANDLE;
    // Tested before the destination and before a call is created, so a line that cannot make calls
    // now refuses without side effects.
    if ((devStatus_.dwLineFeatures & LINEFEATURE_MAKECALL) == 0)
        return LINEERR_INVALLINESTATE;
    if (const LONG checked = validateDialString(lpszDestAddress))
        return checked;
    char digits[kDestinationBufferSize];
    // Unlike lineDial, a null destination can pass here, if validateDialString allows it: it
    // becomes empty text and the call is made without digits.
    if (const LONG converted = destinationToAnsi(lpszDestAddress, digits))
        return converted;
    TspCall* call = nullptr;
    // The destination has passed by now, so a bad number creates no call. Address 0 is used unless
    // the call parameters choose another.
    if (const LONG created = createRequestCall(call, lpCallParams, 0, true, htCall, lphdCall))
        return created;
    call->setCountryCode(dwCountryCode);
    // The call is passed twice: as the one the request names, so that closing it fails the
    // request, and as the new one, so that it is undone if the link refuses the command.
    return issueRequest(
        dwRequestID, "lineMakeCall", {call}, call,

        [&](TspDevice& link, RequestToken token) { return link.makeCall(call, digits, token); });
}

LONG TspLine::TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                            DWORD dwCountryCode)
{
    Lock lock(mutex_);
    // The mask is 0xFFFF without IDLE (0x1) and DISCONNECTED (0x4000), that is 0xBFFE: digits can
    // be dialled in each state where the call has not ended.
    return destinationRequest(dwRequestID, "lineDial", hdCall, lpszDestAddress, dwCountryCode,
                              kAnyState & ~(LINECALLSTATE_IDLE | LINECALLSTATE_DISCONNECTED),
                              [](TspDevice& link, TspCall* call, const char* digits,
                                 RequestToken token) { return link.dial(call, digits, token); });
}

LONG TspLine::TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD)
{
    Lock lock(mutex_);
    TspCall* call = nullptr;
    // A DISCONNECTED call can still be dropped; IDLE is the one state refused.
    if (const LONG checked = checkCall(hdCall, kAnyState & ~LINECALLSTATE_IDLE, call))
        return checked;
    // Tested before the request is recorded, so the refusal leaves neither an outstanding request
    // nor a queued command.
    if (releaseWouldEndAnotherCall(call))
        return LINEERR_INVALCALLSTATE;
    return issueRequest(
        dwRequestID, "lineDrop", {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.drop(call, token); });
}

LONG TspLine::TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD)
{
    Lock lock(mutex_);
    TspCall* call = nullptr;
    // A call may be answered straight from OFFERING or after lineAccept, so both states are taken.
    if (const LONG checked =
            checkCall(hdCall, LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED, call))
        return checked;
    return issueRequest(
        dwRequestID, "lineAnswer", {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.answer(call, token); });
}

LONG TspLine::TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD)
{
    Lock lock(mutex_);
    TspCall* call = nullptr;
    // ACCEPTED is not taken, so a second lineAccept on a call that has reached that state is
    // refused.
    if (const LONG checked = checkCall(hdCall, LINECALLSTATE_OFFERING, call))
        return checked;
    return issueRequest(
        dwRequestID, "lineAccept", {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.accept(call, token); });
}

LONG TspLine::TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                                DWORD dwCountryCode)
{
    Lock lock(mutex_);
    TspCall* call = nullptr;
    // Here the state is tested before the destination, the reverse of lineDial: with both wrong,
    // the caller gets the state error.
    if (const LONG checked = checkCall(hdCall, LINECALLSTATE_OFFERING, call))
        return checked;
    char digits[kDestinationBufferSize];
    // Every fault of the destination gives the same error. "12?" on a line with the telephone's
    // dial rule is an invalid address here, while lineDial reports LINEERR_DIALPROMPT. The order
    // matters too: digits is filled by the last test, so it is ready when the condition is false.
    if (lpszDestAddress == nullptr || validateDialString(lpszDestAddress) != 0 ||
        destinationToAnsi(lpszDestAddress, digits) != 0)
        return LINEERR_INVALADDRESS;
    call->setCountryCode(dwCountryCode);
    return issueRequest(
        dwRequestID, "lineRedirect", {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.redirect(call, digits, token); });
}

LONG TspLine::TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    Lock lock(mutex_);
    TspCall* call = nullptr;
    if (const LONG checked = checkCall(hdCall, LINECALLSTATE_CONNECTED, call))
        return checked;
    return issueRequest(
        dwRequestID, "lineHold", {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.hold(call, token); });
}

LONG TspLine::TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    Lock lock(mutex_);
    TspCall* call = nullptr;
    // Calls held for a pending transfer or conference can be taken back too, not just those in
    // plain ONHOLD.
    if (const LONG checked = checkCall(hdCall, kOnHoldStates, call))
        return checked;
    return issueRequest(
        dwRequestID, "lineUnhold", {call}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.unhold(call, token); });
}

LONG TspLine::TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall,
                                HDRVCALL hdHeldCall)
{
    Lock lock(mutex_);
    TspCall* active = nullptr;
    TspCall* held = nullptr;
    // The order of the handles matters: the first must be the connected call and the second a held
    // one. Passed the other way round, they are refused with LINEERR_INVALCALLSTATE.
    if (const LONG checked = checkCalls(hdActiveCall, LINECALLSTATE_CONNECTED, active, hdHeldCall,
                                        kOnHoldStates, held))
        return checked;
    // Both calls are named, so closing either one while the swap is outstanding fails the request.
    return issueRequest(
        dwRequestID, "lineSwapHold", {active, held}, nullptr,
        [&](TspDevice& link, RequestToken token) { return link.swapHold(active, held, token); });
}

LONG TspLine::TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                     HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                     LPLINECALLPARAMS const lpCallParams)
{
    Lock lock(mutex_);
    // The checks and the new call come from consultationRequest; the lambda needs no capture
    // because it is handed both calls.
    return consultationRequest(
        dwRequestID, "lineSetupTransfer", hdCall, htConsultCall, lphdConsultCall, lpCallParams,
        [](TspDevice& link, TspCall* call, TspCall* consult, RequestToken token) {
            return link.setupTransfer(call, consult, token);
        });
}

LONG TspLine::TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                              HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                              LPLINECALLPARAMS const lpCallParams)
{
    Lock lock(mutex_);
    // The conference call must be CONNECTED here, whereas lineAddToConference later expects it on
    // hold.
    return consultationRequest(
        dwRequestID, "linePrepareAddToConference", hdConfCall, htConsultCall, lphdConsultCall,
        lpCallParams,
        [](TspDevice& link, TspCall* conference, TspCall* consult, RequestToken token) {
            return link.prepareAddToConference(conference, consult, token);
        });
}

LONG TspLine::TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                       HDRVCALL hdConsultCall)
{
    Lock lock(mutex_);
    TspCall* conference = nullptr;
    TspCall* consult = nullptr;
    // The consultation call need not be connected yet: PROCEEDING and RINGBACK are accepted, so a
    // party can be added while its telephone is still ringing.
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

LONG TspLine::TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                        HDRVCALL hdConsultCall, HTAPICALL htConfCall,
                                        LPHDRVCALL lphdConfCall, DWORD dwTransferMode)
{
    Lock lock(mutex_);
    TspCall* call = nullptr;
    TspCall* consult = nullptr;
    // The first call must be held for a pending transfer; plain ONHOLD is refused. The second may
    // still be proceeding, ringing or even busy.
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
    // Any other mode is refused before the conference call is created, so there is nothing to
    // undo.
    if (dwTransferMode != LINETRANSFERMODE_CONFERENCE)
        return LINEERR_OPERATIONFAILED;

    TspCall* conference = nullptr;
    // The conference call has no parameters of its own, so their validation is skipped and it is
    // placed on the address of the first call.
    if (const LONG created = createRequestCall(conference, nullptr, call->addressID(), false,
                                               htConfCall, lphdConfCall))
        return created;
    // Three calls are named, and the conference is also the new call: if the link refuses, it
    // alone is undone and the two existing calls stay.
    return issueRequest(dwRequestID, "lineCompleteTransfer", {call, consult, conference},
                        conference, [&](TspDevice& link, RequestToken token) {
                            return link.completeTransferAsConference(call, consult, conference,
                                                                     token);
                        });
}

// ------------------------------------------------------ synchronous requests

LONG TspLine::TSPI_lineCloseCall(HDRVCALL hdCall)
{
    // Through the gate: a delivery under way ends first, and none after
    // this returns carries the call.
    DeliveryGate::Inside gate(deliveryGate_);
    // The order of these declarations matters. They end in reverse: this lock is released first,
    // then out ends, then the gate opens. What out does as it ends thus happens without this lock
    // but still inside the gate.
    LineOutbox out(*this);
    Lock lock(mutex_);
    TspCall* call = findCallLocked(hdCall);
    if (call == nullptr)
        return LINEERR_INVALCALLHANDLE;
    // Worked out before the steps below change the registrations it reads; after unregisterCallRef
    // the answer could differ.
    const bool releasesAnother = releaseWouldEndAnotherCall(call);
    // Every request still waiting on the call fails now, each once.
    std::vector<DRV_REQUESTID> waiting;
    // The IDs are gathered first, so that outstanding_ is not being walked while finishRequest
    // works on the requests. The break takes a request once even if it names the call in two
    // slots.
    for (const Outstanding& request : outstanding_) {
        for (const HDRVCALL named : request.calls) {
            if (named == hdCall) {
                waiting.push_back(request.requestID);
                break;
            }
        }
    }
    for (DRV_REQUESTID requestID : waiting)
        finishRequest(out, requestID, LINEERR_OPERATIONFAILED);
    // Closing also releases the call when the line has CLOSEDROP, is open exactly once and the
    // call is not idle. With dwNumOpens at 2 the call is just removed from this line and no
    // release is sent.
    if ((devCaps_.dwDevCapFlags & LINEDEVCAPFLAGS_CLOSEDROP) != 0 && devStatus_.dwNumOpens == 1 &&
        call->callState() != LINECALLSTATE_IDLE) {
        const int reference = static_cast<int>(call->callReference());
        // Must be asked before unregisterCallRef, which takes away the entry this compares with.
        const bool named = namedCall(reference) == call;
        unregisterCallRef(call);
        // When the release would end another call, nothing is sent, but this call is still
        // unregistered and removed.
        if (link_ && !releasesAnother) {
            link_->releaseClosedCall(call);
            // A reference is remembered only if it belonged to this call. A call that was not
            // registered under it may carry a number such as the initial 0, which says nothing
            // about this call.
            if (named)
                releasedRefs_.insert(reference);
        }
    }
    // Comes last because link_->releaseClosedCall still needs the call; its result is the answer
    // to TAPI.
    return removeCallFromAddress(call);
}

LONG TspLine::TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    TspCall* call = findCallLocked(hdCall);
    if (call == nullptr)
        return LINEERR_INVALCALLHANDLE;
    // UNKNOWN is accepted even if the line's capabilities lack it. One matching bit is enough, and
    // the whole value is then stored; 0 matches nothing and is refused.
    if ((dwMediaMode & (devCaps_.dwMediaModes | LINEMEDIAMODE_UNKNOWN)) == 0)
        return LINEERR_INVALMEDIAMODE;
    call->setMediaMode(dwMediaMode);
    return 0;
}

LONG TspLine::TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific)
{
    // Declared before the lock, so it ends after this lock is released.
    LineOutbox out(*this);
    Lock lock(mutex_);
    TspCall* call = findCallLocked(hdCall);
    if (call == nullptr)
        return LINEERR_INVALCALLHANDLE;
    call->setAppSpecific(dwAppSpecific);
    // Sent after the value is stored, so an application that reads the call on this message finds
    // the new value. The request itself is complete on return: 0, not a request ID.
    sendCallInfo(out, call, LINECALLINFOSTATE_APPSPECIFIC);
    return 0;
}
