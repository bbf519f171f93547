// open_call_close_cycles: the native product library through many cycles of
// line open, an incoming and an outgoing call, and line close, then
// unloaded; for running under valgrind or LeakSanitizer, where every
// allocation the cycles leave behind is reported.
//
//   open_call_close_cycles [--cycles N]        exit status 0 when every cycle worked
//   open_call_close_cycles --exit-with-lines-open
//       opens two lines with calls in progress and ends the process without
//       closing anything: the library's unload at exit must neither hang nor
//       crash.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "tests/stress/provider_session.h"
#include "tests/stress/service_recorder.h"
#include "tests/stress/watchdog.h"

using namespace std::chrono_literals;
using stress::ProviderSession;

namespace {

constexpr std::chrono::milliseconds kLimit = 20s;  // generous: valgrind is slow
// A stage (the start, one cycle, the shutdown and unload) that takes longer
// has hung: its waits are bounded by kLimit, and the first that fails ends it.
constexpr std::chrono::milliseconds kStageLimit = 60s;

stress::ServiceRecorder& tapi()
{
    return stress::ServiceRecorder::instance();
}

bool fail(const std::string& what, int cycle)
{
    std::fprintf(stderr, "cycle %d: %s\n", cycle, what.c_str());
    return false;
}

bool requestSucceeds(DRV_REQUESTID id, LONG result)
{
    return result == LONG(id) && tapi().waitForCompletion(id, kLimit) == 0;
}

bool cycle(ProviderSession& session, int n)
{
    zk2::sim::PhoneSimulator& phone = session.phone(0);
    const HTAPILINE line = ProviderSession::tapiLine(0);
    if (!session.openReporting(0, kLimit))
        return fail("the line does not open", n);

    const std::size_t before = tapi().announcedCount(line);
    if (phone.ring("0815", "Meier") < 0)
        return fail("the telephone does not ring", n);
    const auto incoming = tapi().waitForAnnounced(line, before + 1, kLimit);
    if (!incoming || !tapi().waitForState(incoming->htCall, LINECALLSTATE_OFFERING, kLimit))
        return fail("the incoming call is not offered", n);
    DRV_REQUESTID id = session.nextRequestID();
    if (!requestSucceeds(id, session.answer(incoming->hdCall, id)))
        return fail("the incoming call is not answered", n);
    phone.hangup(0);
    if (!tapi().waitForState(incoming->htCall, LINECALLSTATE_IDLE, kLimit))
        return fail("the incoming call does not end", n);
    if (session.tspi().lineCloseCall(incoming->hdCall) != 0)
        return fail("the incoming call does not close", n);

    const HTAPICALL htCall = tapi().newOwnCallHandle();
    HDRVCALL hdCall{};
    id = session.nextRequestID();
    if (!requestSucceeds(id, session.makeCall(0, "200", htCall, hdCall, id)) ||
        !tapi().waitForState(htCall, LINECALLSTATE_CONNECTED, kLimit))
        return fail("the outgoing call is not connected", n);
    id = session.nextRequestID();
    if (!requestSucceeds(id, session.drop(hdCall, id)) ||
        !tapi().waitForState(htCall, LINECALLSTATE_IDLE, kLimit))
        return fail("the outgoing call is not dropped", n);
    if (session.tspi().lineCloseCall(hdCall) != 0)
        return fail("the outgoing call does not close", n);

    if (session.close(0) != 0)
        return fail("the line does not close", n);
    return true;
}

int runCycles(int cycles)
{
    // A watchdog for each stage, so that a hang ends the program naming it;
    // the last one also watches the session's end (shutdown and unload).
    std::optional<stress::Watchdog> watchdog;
    const auto stage = [&watchdog](const std::string& what) {
        watchdog.reset();
        watchdog.emplace(what, kStageLimit);
    };
    stage("the provider's start");
    ProviderSession session(1);
    std::string error;
    if (!session.start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        stage("the provider's shutdown and unload");
        return 2;
    }
    for (int n = 1; n <= cycles; ++n) {
        stage("cycle " + std::to_string(n));
        // The recorder forgets the last cycle, so that what is still in use
        // at the end does not grow with the number of cycles.
        tapi().reset();
        const bool worked = cycle(session, n);
        stage("the provider's shutdown and unload");
        if (!worked)
            return 1;
    }
    std::printf("%d open/call/close cycles\n", cycles);
    return 0;
}

// Left to the end of the process on purpose.
ProviderSession* leftOpen = nullptr;

// Two lines open, a call offered on one, a call waiting for the silent
// telephone on the other, a burst still being read: then the process ends.
[[noreturn]] void exitWithLinesOpen()
{
    leftOpen = new ProviderSession(2);
    ProviderSession* session = leftOpen;
    std::string error;
    if (!session->start(error) || !session->openReporting(0, kLimit) ||
        !session->openReporting(1, kLimit)) {
        std::fprintf(stderr, "cannot open the lines: %s\n", error.c_str());
        std::_Exit(2);
    }
    session->phone(0).ring("0815");
    if (!tapi().waitForAnnounced(ProviderSession::tapiLine(0), 1, kLimit)) {
        std::fprintf(stderr, "the call is not offered\n");
        std::_Exit(2);
    }
    session->phone(1).setSilent(true);
    HDRVCALL hdCall{};
    const DRV_REQUESTID id = session->nextRequestID();
    session->makeCall(1, "200", tapi().newOwnCallHandle(), hdCall, id);
    std::string burst;
    for (int i = 0; i < 2000; ++i)
        burst += "INF0DAD" + std::to_string(i) + "\r\n";
    session->phone(0).sendRaw(burst);
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv)
{
    int cycles = 10;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cycles") == 0 && i + 1 < argc) {
            cycles = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--exit-with-lines-open") == 0) {
            exitWithLinesOpen();
        } else {
            std::fprintf(stderr, "usage: %s [--cycles N] [--exit-with-lines-open]\n", argv[0]);
            return 2;
        }
    }
    return runCycles(cycles);
}
