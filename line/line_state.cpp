#include "line/line_state.h"

#include "call/tsp_call.h"
#include "line/line_outbox.h"
#include "link/tsp_device.h"

namespace {

constexpr DWORD kPermanentLineID = 0x00123456;
constexpr DWORD kMaxRate = 3100;
constexpr DWORD kTspLineStates = 0x00144ECE;

}  // namespace

LineState::LineState(TspDevice* linkToOwn, ASYNC_COMPLETION completionProc)
    : requests(completionProc),
      link(linkToOwn)
{
    providerInfo.set("Telephony Service Provider");
    lineName.set("new line");
    devStatus.dwTotalSize = LineState::kDevStatusSize;
    devStatus.dwUsedSize = LineState::kDevStatusSize;
    devStatus.dwLineFeatures = LINEFEATURE_MAKECALL;
    devStatus.dwRoamMode = LINEROAMMODE_UNAVAIL;
    devStatus.dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;

    devCaps.dwTotalSize = LineState::kDevCapsSize;
    devCaps.dwUsedSize = LineState::kDevCapsSize;
    devCaps.dwPermanentLineID = kPermanentLineID;
    devCaps.dwStringFormat = STRINGFORMAT_UNICODE;
    devCaps.dwAddressModes = LINEADDRESSMODE_ADDRESSID | LINEADDRESSMODE_DIALABLEADDR;
    devCaps.dwBearerModes = LINEBEARERMODE_VOICE;
    devCaps.dwMaxRate = kMaxRate;
    devCaps.dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
    devCaps.dwGenerateDigitModes = LINEDIGITMODE_PULSE | LINEDIGITMODE_DTMF;
    devCaps.dwDevCapFlags =
        LINEDEVCAPFLAGS_DIALDIALTONE | LINEDEVCAPFLAGS_DIALQUIET | LINEDEVCAPFLAGS_CLOSEDROP;
    devCaps.dwMaxNumActiveCalls = 1;
    devCaps.dwAnswerMode = LINEANSWERMODE_NONE;
    devCaps.dwLineStates = kTspLineStates;
    devCaps.dwLineFeatures = LINEFEATURE_MAKECALL;
    devCaps.MinDialParams = LINEDIALPARAMS{0, 50, 50, 1000};
    devCaps.MaxDialParams = LINEDIALPARAMS{255000, 255, 255, 255000};
    devCaps.DefaultDialParams = LINEDIALPARAMS{2000, 95, 95, 60000};
}

LineState::~LineState()
{
    // The link goes first: destroying it ends its threads, whose parser may
    // still be reporting to this line.
    link.reset();
    requests.clear();
}

void LineState::sendLineDevState(LineOutbox& out, DWORD state, DWORD_PTR param2, DWORD_PTR param3)
{
    if ((state & devCaps.dwLineStates) == 0)
        return;
    out.lineEvent(eventProc, htLine, LINE_LINEDEVSTATE, state, param2, param3);
}

void LineState::announceNewCall(LineOutbox& out, TspCall* call)
{
    if (call == nullptr)
        return;
    out.newCall(eventProc, htLine, call->hdCall());
}

void LineState::sendCallState(LineOutbox& out, TspCall* call, DWORD state, DWORD_PTR mode,
                              DWORD mediaMode)
{
    if (call == nullptr)
        return;
    call->setCallState(state);
    if ((state & call->callStates()) == 0)
        return;
    out.callEvent(eventProc, htLine, call->hdCall(), call->htCall(), LINE_CALLSTATE, state, mode,
                  mediaMode);
}

void LineState::sendCallInfo(LineOutbox& out, TspCall* call, DWORD infoStates)
{
    if (call == nullptr)
        return;
    out.callEvent(eventProc, htLine, call->hdCall(), call->htCall(), LINE_CALLINFO, infoStates, 0,
                  0);
}

LONG LineState::addCallToAddress(TspCall* call, DWORD addressID)
{
    return calls.addCallToAddress(call, addressID, hdLine, deviceID);
}

bool LineState::finishRequest(LineOutbox& out, DRV_REQUESTID requestID, LONG result)
{
    // Each request completes once: only the first to take it out completes it.
    LineRequests::Record done;
    if (!requests.withdraw(requestID, done))
        return false;
    // A call this request created that still waits for the telephone to name
    // it waits no more once the request failed.
    if (result != 0)
        calls.stopWaiting(done.created);
    requests.complete(out, requestID, result);
    return true;
}

void LineState::failRequests(LineOutbox& out)
{
    DRV_REQUESTID requestID{};
    while (requests.oldest(requestID))
        finishRequest(out, requestID, LINEERR_OPERATIONFAILED);
}

bool LineState::closedSince(std::uint64_t generation) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return closing || generation != openGeneration;
}

bool LineState::deliverable(std::uint64_t generation, HDRVCALL hdCall) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (generation != openGeneration)
        return false;
    return hdCall == HDRVCALL{} || calls.findCall(hdCall) != nullptr;
}

void LineState::storeTapiCallHandle(HDRVCALL hdCall, HTAPICALL htCall)
{
    std::lock_guard<std::mutex> lock(mutex);
    TspCall* call = calls.findCall(hdCall);
    if (call == nullptr)
        return;
    if (htCall != HTAPICALL{}) {
        call->setHtCall(htCall);
        return;
    }
    // TAPI declined it: no message for it, its reference free.
    const int reference = static_cast<int>(call->callReference());
    if (link && calls.namedCall(reference) == call)
        link->callClosed(reference, false);
    calls.forgetCall(call);
}
