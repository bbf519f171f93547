#include "line/line_open_close.h"

#include <algorithm>
#include <chrono>

#include "call/handle_source.h"
#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "line/handle_value.h"
#include "line/line_outbox.h"
#include "line/line_state.h"
#include "link/message_tables.h"
#include "port/tsp_connection.h"
#include "link/tsp_device.h"

namespace {

// How long a close waits for the link's threads (on TAPI's own threads).
constexpr std::chrono::milliseconds kCloseLimit{15000};

}  // namespace

LineOpenClose::LineOpenClose(LineState& line)
    : line_(line)
{
}

void LineOpenClose::settleAtClose(LineOutbox& out)
{
    line_.failRequests(out);
    line_.calls.clearCalls();
    line_.linkLost = false;
    line_.closing = false;
    line_.devStatus.dwDevStatusFlags |= LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    // Nothing collected for this open reaches TAPI any more.
    ++line_.openGeneration;
}

void LineOpenClose::changeNameAndNumber(const char* name, const char* phoneNumber)
{
    DeliveryGate::Inside gate(line_.gate);
    LineOutbox out(line_);
    LineState::Lock lock(line_.mutex);
    line_.lineName.set(name);
    if (!line_.calls.addresses().empty())
        line_.calls.addresses().front()->setPhoneNumber(phoneNumber);
    if (line_.devStatus.dwNumOpens != 0)
        line_.sendLineDevState(out, LINEDEVSTATE_CAPSCHANGE, 0, 0);
}

LONG LineOpenClose::TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine,
                                  DWORD dwTSPIVersion, LINEEVENT lpfnEventProc)
{
    if (dwTSPIVersion != LineState::kTspiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    {
        std::lock_guard<std::mutex> lock(line_.mutex);
        if (dwDeviceID != line_.deviceID)
            return LINEERR_OPERATIONFAILED;
    }
    // A line whose configuration does not build has no link: it is there so
    // that the other lines keep their device IDs, and cannot be opened.
    if (!line_.link)
        return LINEERR_RESOURCEUNAVAIL;
    if (line_.link->connection() == nullptr)
        return LINEERR_OPERATIONFAILED;

    // TAPI's side is known before the telephone is: a telephone whose
    // reports are still on may announce a call during the open.
    {
        LineState::Lock lock(line_.mutex);
        if (line_.devStatus.dwNumOpens == 0) {
            line_.eventProc = lpfnEventProc;
            line_.htLine = htLine;
        }
    }
    // The link's open does not hold the line lock: it waits for the
    // telephone, whose answers arrive through this line on the parser thread.
    const LONG opened = line_.link->open();
    if (opened != 0) {
        DeliveryGate::Inside gate(line_.gate);
        LineOutbox out(line_);
        LineState::Lock lock(line_.mutex);
        if (line_.devStatus.dwNumOpens == 0)
            settleAtClose(out);
        return opened == TspDevice::kPortUnavailable ? LINEERR_ALLOCATED : LINEERR_OPERATIONFAILED;
    }

    LineOutbox out(line_);
    LineState::Lock lock(line_.mutex);
    // An idle line gets a new handle; further opens share it.
    if (line_.devStatus.dwNumOpens == 0) {
        const HDRVLINE fresh = handleFromValue<HDRVLINE>(HandleSource::process().next());
        if (fresh == HDRVLINE{}) {
            lock.unlock();
            closeLinkOnce();
            return LINEERR_NOMEM;
        }
        line_.hdLine = fresh;
    }
    if (lphdLine != nullptr)
        *lphdLine = line_.hdLine;
    ++line_.devStatus.dwNumOpens;
    applyPhoneVersionRule(out);
    return 0;
}

void LineOpenClose::applyPhoneVersionRule(LineOutbox& out)
{
    // The rule concerns the address added last.
    if (!firmwareLacksConference(line_.phoneVersion) || line_.calls.addresses().empty())
        return;
    TspAddress& address = *line_.calls.addresses().back();
    address.setTransferModes(LINETRANSFERMODE_TRANSFER);
    out.lineEvent(line_.eventProc, line_.htLine, LINE_ADDRESSSTATE, address.addressID(),
                  LINEADDRESSSTATE_CAPSCHANGE, 0);
}

LONG LineOpenClose::TSPI_lineClose(HDRVLINE hdLine)
{
    {
        std::lock_guard<std::mutex> lock(line_.mutex);
        // A line that is not open has nothing to close, even though its
        // driver handle stays recorded.
        if (hdLine != line_.hdLine || line_.devStatus.dwNumOpens == 0)
            return LINEERR_INVALLINEHANDLE;
    }
    if (!line_.link || line_.link->connection() == nullptr)
        return LINEERR_OPERATIONFAILED;
    closeLinkOnce();
    return 0;
}

// The link's close tells its threads to end after the command that ends the
// telephone's reports, failing what it still had queued. Outside a TAPI
// callback the close waits for them (bounded); inside one it only tells
// them, since a thread it would wait for may be waiting for this very
// callback to return. What is left is settled at once either way, and
// whatever the link's threads still carry to the gate is for no one.
void LineOpenClose::closeLinkOnce()
{
    {
        LineState::Lock lock(line_.mutex);
        line_.closing = line_.devStatus.dwNumOpens <= 1;
    }
    line_.gate.wakeWaiters();
    line_.link->close();
    if (!DeliveryGate::inCallback())
        line_.link->waitClosed(kCloseLimit);

    DeliveryGate::Inside gate(line_.gate);
    LineOutbox out(line_);
    LineState::Lock lock(line_.mutex);
    const bool wasOpen = line_.devStatus.dwNumOpens > 0;
    if (wasOpen)
        --line_.devStatus.dwNumOpens;
    if (line_.devStatus.dwNumOpens == 0) {
        settleAtClose(out);
        // The last close retires the handle; driverHandle still shows it.
        if (wasOpen)
            HandleSource::process().release(valueOfHandle(line_.hdLine));
    } else {
        line_.closing = false;
    }
}

void LineOpenClose::shutdownLink()
{
    beginShutdown();
    finishShutdown(std::chrono::steady_clock::now() + kCloseLimit);
}

void LineOpenClose::beginShutdown()
{
    DWORD opens = 0;
    {
        LineState::Lock lock(line_.mutex);
        opens = line_.devStatus.dwNumOpens;
        if (opens == 0 || !line_.link || line_.shuttingDown)
            return;
        line_.shuttingDown = true;
        line_.closing = true;
    }
    line_.gate.wakeWaiters();
    // The link counts the opens too: the last of these closes it.
    for (DWORD i = 0; i < opens; ++i)
        line_.link->close();
}

void LineOpenClose::finishShutdown(std::chrono::steady_clock::time_point deadline)
{
    {
        LineState::Lock lock(line_.mutex);
        if (!line_.shuttingDown)
            return;
    }
    if (!DeliveryGate::inCallback()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        line_.link->waitClosed(std::max(left, std::chrono::milliseconds{0}));
    }
    DeliveryGate::Inside gate(line_.gate);
    LineOutbox out(line_);
    LineState::Lock lock(line_.mutex);
    line_.shuttingDown = false;
    if (line_.devStatus.dwNumOpens == 0)
        return;
    line_.devStatus.dwNumOpens = 0;
    settleAtClose(out);
    HandleSource::process().release(valueOfHandle(line_.hdLine));
}
