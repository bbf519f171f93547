// The link's threads and events in the Windows build, run under Wine: the
// status waiter of open, the per-link events, the bounded waits and the
// parser fed through onBytesReceived on a thread of the telephone's own.
#include <cstdio>
#include <string>
#include <vector>

#include "link/at_phone_device.h"
#include "tests/link/link_fixtures.h"

using namespace linktest;

namespace {

int failures = 0;

// Prints the result and counts a failure without stopping, so the checks after a failed one still
// run and a single run shows them together.
void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++failures;
}

}  // namespace

int main()
{
    {
        LinkStation station;
        station.answerIdentification("3.5");
        check(station.device.open() == 0, "open against an answering telephone");
        // The whole command list is compared, so an extra or missing command fails as well as a
        // wrong order.
        check(station.phone->commands() == std::vector<std::string>{"ATI0", "ATI0", "AT$STA1"},
              "open writes ATI0 twice and AT$STA1");
        station.phone->sendLine("CAL1OAD0815$OPNMeier");
        check(station.line.waitForReport(1, PhoneEventKind::Offering, 5s), "offered call reported");
        // The left side of && runs first, so the last command is read after dial has returned 0.
        check(station.device.dial(station.testCall(0), "123") == 0 &&
                  station.phone->commands().back() == "AT$CAL123",
              "command written after the quiet period");
        check(station.device.close() == 0 && station.phone->commands().back() == "AT$STA0",
              "close");
    }
    {
        LinkStation station;
        const auto started = Clock::now();
        check(station.device.open() == PHONEERR_OPERATIONFAILED,
              "silent telephone fails the status check");
        check(Clock::now() - started < 10s, "status check is bounded");
    }
    {
        LinkStation waiting;
        LinkStation other;
        waiting.answerIdentification();
        other.answerIdentification();
        check(waiting.device.open() == 0 && other.device.open() == 0, "two links open");
        waiting.device.setConferenceSuffix("3");
        waiting.line.clear();
        // flushCommands waits up to 5 s for the queued request to be written. The request is thus
        // out before the other telephone sends its conference message.
        check(waiting.device.completeTransferAsConference(waiting.testCall(0), waiting.testCall(1),
                                                          waiting.testCall(9)) == 0 &&
                  waiting.device.flushCommands(5s),
              "conference request queued and written");
        other.phone->sendLine("INF1PDPKonf. eingerichtet");
        // drain waits until the other link has handled the line. Without it the next check could
        // pass merely because the message had not yet arrived.
        check(other.phone->drain(5s), "other link's conference message handled");
        // Only the time limit ends the waiting link's request.
        check(waiting.line.waitForReport(1, PhoneEventKind::CompleteTransferFailed, 10s) &&
                  !waiting.device.conferenceActive(),
              "another link's conference does not end this link's wait");
    }
    std::printf("%d failure(s)\n", failures);
    // One failure or many give exit status 1; the number itself appears just in the printed line.
    return failures == 0 ? 0 : 1;
}
