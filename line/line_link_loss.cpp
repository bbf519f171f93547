// TspLine when its telephone's device is lost and comes back: TAPI is told
// both ways, every request and call is settled at the loss, and the calls
// the telephone reports after its return are new calls.
#include "call/tsp_call.h"
#include "call/tsp_address.h"
#include "line/line_outbox.h"
#include "line/tsp_line.h"

namespace {

constexpr DWORD kInService = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;

}  // namespace

// TAPI sees, in this order: the completion (LINEERR_OPERATIONFAILED) of every
// outstanding request, LINE_CALLSTATE DISCONNECTED (UNAVAIL) and IDLE for
// every call, then LINE_LINEDEVSTATE OUTOFSERVICE and DISCONNECTED where the
// status messages let them through.
void TspLine::onLinkLost()
{
    LineOutbox out(*this);
    Lock lock(mutex_);
    if (devStatus_.dwNumOpens == 0 || linkLost_)
        return;
    linkLost_ = true;
    devStatus_.dwDevStatusFlags &= ~kInService;
    while (!outstanding_.empty())
        finishRequest(out, outstanding_.front().requestID, LINEERR_OPERATIONFAILED);
    for (const auto& address : addresses_) {
        for (TspCall* call : address->calls())
            endCallAtLoss(out, call);
    }
    // The idle calls' features, while the map still names them; then no
    // call stands for one of the telephone's any more.
    recomputeCallFeatures();
    callRefs_.clear();
    waitingCall_ = HDRVCALL{};
    sendLineDevState(out, LINEDEVSTATE_OUTOFSERVICE, 0, 0);
    sendLineDevState(out, LINEDEVSTATE_DISCONNECTED, 0, 0);
}

void TspLine::endCallAtLoss(LineOutbox& out, TspCall* call)
{
    if (call->callState() == LINECALLSTATE_IDLE)
        return;
    if (call->callState() != LINECALLSTATE_DISCONNECTED) {
        call->setCallStateMode(LINEDISCONNECTMODE_UNAVAIL);
        sendCallState(out, call, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL,
                      call->mediaMode());
    }
    call->setCallStateMode(0);
    sendCallState(out, call, LINECALLSTATE_IDLE, 0, call->mediaMode());
}

void TspLine::onLinkRestored()
{
    LineOutbox out(*this);
    Lock lock(mutex_);
    if (devStatus_.dwNumOpens == 0 || !linkLost_)
        return;
    backInService();
    sendLineDevState(out, LINEDEVSTATE_CONNECTED, 0, 0);
    sendLineDevState(out, LINEDEVSTATE_INSERVICE, 0, 0);
}

void TspLine::backInService()
{
    linkLost_ = false;
    devStatus_.dwDevStatusFlags |= kInService;
}
