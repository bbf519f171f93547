// TspLine when its telephone's device comes back after a loss (onLinkLost):
// TAPI is told that the line is in service again; the calls the telephone
// reports from now on are new calls.
#include "line/line_outbox.h"
#include "line/tsp_line.h"

namespace {

constexpr DWORD kInService = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;

}  // namespace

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
