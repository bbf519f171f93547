// LineOpenClose: the opens and closes of a line. The first open gives the line
// a new driver handle and opens the link to the telephone; further opens
// share both. The last close closes the link, fails every request still
// outstanding (each once), destroys the calls and retires the handle, and
// nothing collected during that open reaches TAPI any more. The provider's
// shutdown closes every open TAPI has left.
//
// Threads and lock: TAPI's threads call it, with no lock held. It holds the
// line lock only between the waits: never while the link opens or closes
// (those wait for the telephone, whose answers the parser thread reports
// under the lock), and passes the delivery gate before taking it. Inside a
// TAPI callback a close tells the link's threads to end but does not wait
// for them (one of them may be waiting for that very callback to return).
#pragma once

#include <chrono>

#include "tapi/tapi_types.h"

struct LineState;
class LineOutbox;

class LineOpenClose {
public:
    explicit LineOpenClose(LineState& line);
    LineOpenClose(const LineOpenClose&) = delete;
    LineOpenClose& operator=(const LineOpenClose&) = delete;

    LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD dwTSPIVersion,
                       LINEEVENT lpfnEventProc);
    LONG TSPI_lineClose(HDRVLINE hdLine);

    // Closes the link for every open that TAPI has not closed; calling it
    // again does nothing. Never inside process detach.
    void shutdownLink();
    // The same in two halves: beginShutdown tells the link to close (it never
    // waits), finishShutdown waits for it until `deadline` (not inside a TAPI
    // callback) and settles what is left.
    void beginShutdown();
    void finishShutdown(std::chrono::steady_clock::time_point deadline);

    // Another name and telephone number while the line runs: an open line
    // tells TAPI its capabilities changed. Not inside a TAPI callback.
    void changeNameAndNumber(const char* name, const char* phoneNumber);

private:
    // Closes the link and its connection for one open.
    void closeLinkOnce();
    // The line's last open has been closed (caller holds the lock).
    void settleAtClose(LineOutbox& out);
    // Takes conference transfers away from the address added last when the
    // telephone's firmware lacks them (caller holds the lock).
    void applyPhoneVersionRule(LineOutbox& out);

    LineState& line_;
};
