#include "line/at_phone_line.h"

#include <new>

#include "call/at_phone_address.h"
#include "call/at_phone_call.h"
#include "call/call_state_rules.h"
#include "line/call_checks.h"
#include "line/line_outbox.h"
#include "line/line_state.h"
#include "link/tsp_device.h"

namespace {

constexpr DWORD kAtPhoneLineStates = LINEDEVSTATE_RINGING | LINEDEVSTATE_NUMCALLS;

}  // namespace

AtPhoneLine::AtPhoneLine(TspDevice* link, ASYNC_COMPLETION completionProc)
    : TspLine(link, completionProc)
{
    LINEDEVCAPS& caps = devCaps();
    caps.dwGenerateDigitModes = LINEDIGITMODE_DTMF;
    caps.dwDevCapFlags = LINEDEVCAPFLAGS_CLOSEDROP;
    caps.dwAnswerMode = LINEANSWERMODE_DROP;
    caps.dwLineStates = kAtPhoneLineStates;
    setProviderInfo("ZervalisK2i Telephony Service Provider");
}

// A line destroyed while still open (the library unloaded without TAPI
// closing it) first stops its link, so that the link's threads no longer
// report to a line that is going away.
AtPhoneLine::~AtPhoneLine()
{
    shutdownLink();
}

TspCall* AtPhoneLine::createCall(int callReference)
{
    return new (std::nothrow) AtPhoneCall(static_cast<DWORD>(callReference));
}

TspAddress* AtPhoneLine::createAddress(const char* phoneNumber)
{
    return new (std::nothrow) AtPhoneAddress(phoneNumber);
}

LONG AtPhoneLine::validateDialString(LPCWSTR lpszDestAddress)
{
    return validateAtPhoneDialString(lpszDestAddress);
}

void AtPhoneLine::refineCallFeatures(TspCall& call, const LineCallCensus& census)
{
    refineAtPhoneCallFeatures(call, census);
}

// The telephone answers a release at once, so the drop completes before the
// request returns; the link has no answer to wait for.
LONG AtPhoneLine::TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR, DWORD)
{
    LineState& line = state();
    LineOutbox out(line);
    LineState::Lock lock(line.mutex);
    TspCall* call = line.calls.findCall(hdCall);
    if (call == nullptr)
        return LINEERR_INVALCALLHANDLE;
    const auto* phoneCall = dynamic_cast<const AtPhoneCall*>(call);
    if (phoneCall != nullptr && phoneCall->releasedByPhone() != 0) {
        line.requests.complete(out, dwRequestID, 0);
        return static_cast<LONG>(dwRequestID);
    }
    if (call->callState() == LINECALLSTATE_IDLE || line.calls.releaseWouldEndAnotherCall(call))
        return LINEERR_INVALCALLSTATE;
    if (line.linkLost)
        return LINEERR_OPERATIONFAILED;
    const LONG result = line.link ? line.link->drop(call) : TspDevice::kLinkNotConnected;
    if (result != 0)
        return lineErrorForLink(result);
    line.requests.complete(out, dwRequestID, 0);
    return static_cast<LONG>(dwRequestID);
}

void AtPhoneLine::noteReleasedByPhone(TspCall& call)
{
    if (auto* phoneCall = dynamic_cast<AtPhoneCall*>(&call))
        phoneCall->setReleasedByPhone(1);
}
