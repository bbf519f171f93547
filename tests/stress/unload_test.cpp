// Unloading the native product library while its lines are open, calls are
// in progress and a reader thread is busy: the unload stops every thread and
// closes every port of the provider, neither hangs nor crashes, and really
// unmaps the library. The same holds when the process ends with lines open.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/stress/process_census.h"
#include "tests/stress/provider_session.h"
#include "tests/stress/service_recorder.h"
#include "tests/stress/watchdog.h"

extern char** environ;

using namespace std::chrono_literals;
using stress::ProviderSession;

namespace {

constexpr std::chrono::milliseconds kLimit = 10s;

stress::ServiceRecorder& tapi()
{
    return stress::ServiceRecorder::instance();
}

constexpr std::size_t kBusyLines = 3;
constexpr int kRounds = 4;

// Loads the library, opens the lines, leaves a call offered on each, a
// request waiting for a silent telephone and every reader busy with a
// burst, and unloads the library as it stands.
void unloadWhileBusy()
{
    tapi().reset();
    ProviderSession session(kBusyLines + 1);
    std::string error;
    ASSERT_TRUE(session.start(error)) << error;
    // The provider's own threads and descriptors (its configuration watcher
    // from the initialisation on, the lines' from their open on) all go.
    const stress::ProcessCensus loaded = session.beforeLoad();

    for (std::size_t line = 0; line < session.lineCount(); ++line)
        ASSERT_TRUE(session.openReporting(line, kLimit)) << "line " << line;
    for (std::size_t line = 0; line < kBusyLines; ++line) {
        ASSERT_GE(session.phone(line).ring("0815", "Meier"), 0);
        ASSERT_TRUE(tapi().waitForAnnounced(ProviderSession::tapiLine(line), 1, kLimit));
    }
    // A request the silent telephone never answers.
    session.phone(kBusyLines).setSilent(true);
    HDRVCALL hdCall{};
    const DRV_REQUESTID id = session.nextRequestID();
    EXPECT_EQ(session.makeCall(kBusyLines, "200", tapi().newOwnCallHandle(), hdCall, id), LONG(id));
    // Information for the offered calls: every report reaches the line and
    // its calls, so the readers are inside the line when the library goes.
    std::string burst;
    for (int i = 0; i < 3000; ++i)
        burst += "INF0DAD" + std::to_string(i) + "\r\n";
    for (std::size_t line = 0; line < kBusyLines; ++line)
        session.phone(line).sendRaw(burst);
    std::this_thread::sleep_for(5ms);

    EXPECT_TRUE(session.unloadAsItStands()) << "the library is still mapped";
    const stress::ProcessCensus unloaded = stress::ProcessCensus::settlesTo(loaded);
    EXPECT_EQ(unloaded, loaded) << "after unload: " << unloaded.describe()
                                << ", before the load: " << loaded.describe();
}

// The readers have to be stopped before any part of a line goes; a reader
// that reports to a half-destroyed line ends the process ("pure virtual
// method called"). The moment is short, so the unload is done a few times.
TEST(Unload, WithLinesOpenCallsInProgressAndTheReadersBusy)
{
    stress::Watchdog watchdog("the unload", 90s);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(unloadWhileBusy());
    }
}

// Starts the program and waits, bounded, for it to end; its wait status, or
// -1 when it did not end in time (it is killed then). Where the kernel has
// no process descriptors (before Linux 5.3) the wait is the caller's
// watchdog's to bound.
int runBounded(const std::string& program, const char* argument, std::chrono::milliseconds limit)
{
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(argument), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool ended = true;
    if (pidfd >= 0) {
        pollfd wait{pidfd, POLLIN, 0};
        ended = poll(&wait, 1, static_cast<int>(limit.count())) == 1;
        close(pidfd);
    }
    if (!ended)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return ended ? status : -1;
}

TEST(Unload, WhenTheProcessEndsWithLinesOpen)
{
    stress::Watchdog watchdog("the process that ends with lines open", 90s);
    const int status = runBounded(ZK2_CYCLES_PROGRAM, "--exit-with-lines-open", 60s);
    ASSERT_NE(status, -1) << "the process did not end";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
