// The simulator as the provider meets it: a client on the pseudo-terminal's
// slave writes commands and reads what the telephone sends.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/tools/pty_client.h"
#include "tools/simulator/phone_simulator.h"

using namespace zk2::sim;
using namespace std::chrono_literals;

namespace {

// Without pacing and answer delay, the tests run quickly, and a test that measures time sees just
// the delay it has switched on itself.
SimulatorOptions fastOptions()
{
    SimulatorOptions options;
    options.pacing = false;
    options.answerDelay = 0ms;
    return options;
}

std::string linkTarget(const std::string& path)
{
    // readlink does not terminate the text, so the string is built from the returned length. A
    // missing path, or one that is no link, gives -1 and thus an empty string.
    char buffer[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

struct TempDir {
    TempDir()
    {
        // mkdtemp writes the chosen name over the X characters, which is why this is a local array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zk2-sim-test-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string path;
};

std::vector<std::string> texts(const std::vector<ReceivedCommand>& commands)
{
    std::vector<std::string> list;
    for (const auto& command : commands)
        list.push_back(command.text);
    return list;
}

}  // namespace

TEST(PhoneSimulator, AnswersTheOpeningSequenceAndRecordsEveryCommand)
{
    SimulatorOptions options = fastOptions();
    options.firmware = "3.2";
    PhoneSimulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    PtyClient pc(sim.slavePath());
    ASSERT_TRUE(pc.isOpen());

    // The connection test writes both requests at once; the link writes
    // each command alone. Any CR or LF ends a command.
    pc.send("ATI0\r\nATI0\r\n");
    // The ending reaches from the first OK to the second one, so the read cannot stop after the
    // first answer.
    EXPECT_EQ(pc.readUntil("OK\r\n3.2\r\nOK\r\n", 2s), "3.2\r\nOK\r\n3.2\r\nOK\r\n");
    pc.send("AT$STA1\r");
    // Once a command is on record, the telephone has already acted on it.
    EXPECT_TRUE(sim.waitForCommand("AT$STA1", 2s));
    EXPECT_TRUE(sim.statusOn());
    EXPECT_EQ(pc.readUntil("\r\n", 2s), "OK\r\n");
    // The line ends before the command make empty commands. They get no answer and do not appear
    // in the list checked below, which holds four entries.
    pc.send("\n\r\nAT$STA0\n");
    EXPECT_EQ(pc.readUntil("\r\n", 2s), "OK\r\n");

    EXPECT_EQ(texts(sim.commands()),
              (std::vector<std::string>{"ATI0", "ATI0", "AT$STA1", "AT$STA0"}));
    // waitForCommand goes on behind its last match, and AT$STA1 was already matched above. The
    // wait must therefore run out.
    EXPECT_FALSE(sim.waitForCommand("AT$STA1", 20ms)) << "the cursor moved past the first match";
    // This form searches from a given index, leaves the cursor out of it and returns the index of
    // the match. A trailing * matches any rest of the command, and 0 ms means that what is on
    // record already must do.
    EXPECT_EQ(sim.waitForCommandFrom(0, "ATI*", 0ms), std::optional<std::size_t>(0));
    EXPECT_FALSE(sim.statusOn());
}

TEST(PhoneSimulator, PacedOutputTakesTheLineTimeAndUnpacedOutputIsComplete)
{
    SimulatorOptions options = fastOptions();
    options.pacing = true;  // 9600 8N1: 1.04 ms per character
    PhoneSimulator sim(options);
    ASSERT_TRUE(sim.start());
    PtyClient pc(sim.slavePath());

    const auto begin = Clock::now();
    // sendOverlong adds CR LF to the 200 characters. 202 characters at 1.04 ms are about 210 ms,
    // so the bound of 200 ms leaves a little room.
    sim.sendOverlong(200);
    const std::string paced = pc.readUntil("\r\n", 10s);
    const auto took = Clock::now() - begin;
    EXPECT_EQ(paced.size(), 202u);
    // A lower bound only: the line cannot carry 202 characters faster.
    EXPECT_GE(took, 200ms);

    sim.setPacing(false);
    // Switching pacing off takes effect while the simulator runs. At line speed these 3002 bytes
    // would need more than 3 s.
    sim.sendOverlong(3000);
    EXPECT_EQ(pc.readUntil("\r\n", 10s).size(), 3002u);
}

TEST(PhoneSimulator, SplitAnswersArriveWholeButNotAtOnce)
{
    PhoneSimulator sim(fastOptions());
    ASSERT_TRUE(sim.start());
    PtyClient pc(sim.slavePath());
    sim.setSplitAnswers(2, 25ms);

    const auto begin = Clock::now();
    pc.command("ATI0");
    EXPECT_EQ(pc.readUntil("OK\r\n", 5s), "3.5\r\nOK\r\n");
    // "3." ".5" "\r\n" then "OK" "\r\n": three gaps inside the lines.
    EXPECT_GE(Clock::now() - begin, 75ms);
    // The log of sent lines holds whole lines without their line ends, however many pieces they
    // were written in.
    EXPECT_EQ(sim.sentLines(), (std::vector<std::string>{"3.5", "OK"}));
}

TEST(PhoneSimulator, SilentTelephoneRecordsCommandsButNeverAnswersThem)
{
    PhoneSimulator sim(fastOptions());
    ASSERT_TRUE(sim.start());
    PtyClient pc(sim.slavePath());

    sim.setSilent(true);
    pc.command("ATI0");
    pc.command("AT$STA1");
    // Silence may end only after both commands have been handled. Switched off sooner, the
    // telephone might still answer one of them, and the read below would find that answer first.
    ASSERT_TRUE(sim.waitForCommand("AT$STA1", 2s));
    sim.setSilent(false);
    pc.command("AT$STA0");
    // Only the answer to the command sent after the silence ends arrives.
    EXPECT_EQ(pc.readUntil("\r\n", 2s), "OK\r\n");
    EXPECT_FALSE(sim.statusOn());
    // Being silent does not keep the telephone from recording: the two unanswered commands count
    // as well.
    EXPECT_EQ(sim.commandCount(), 3u);
}

TEST(PhoneSimulator, RawGarbageAndOverlongOutputArriveByteForByte)
{
    PhoneSimulator sim(fastOptions());
    ASSERT_TRUE(sim.start());
    PtyClient pc(sim.slavePath());

    // The length is given because the text holds NUL bytes, at which a string built from the bare
    // literal would end.
    sim.sendRaw(std::string("\0\0INF1\0DAD\r\n", 12));
    sim.sendGarbage(300, 7);
    sim.sendOverlong(2048);
    // Marks the end for readUntil. The garbage holds neither CR nor LF, so it cannot contain this
    // ending by chance.
    sim.sendLine("OK");
    const std::string all = pc.readUntil("OK\r\n", 5s);
    // The 2050 is 2048 characters plus CR LF. The pieces start at 0, 12, 312 and 2362, and the
    // offsets in the checks below follow from that.
    ASSERT_EQ(all.size(), 12u + 300u + 2050u + 4u);
    EXPECT_EQ(all.substr(0, 12), std::string("\0\0INF1\0DAD\r\n", 12));
    const std::string garbage = all.substr(12, 300);
    EXPECT_EQ(garbage.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(all.substr(312, 4), "ABCD");
    EXPECT_EQ(all.substr(312 + 2048, 2), "\r\n");
}

TEST(PhoneSimulator, UnplugHangsUpAndPlugInComesBackUnderTheSameLink)
{
    TempDir dir;
    SimulatorOptions options = fastOptions();
    // TempDir makes just the outer directory, so start() has to create "dosdevices" itself before
    // it can place the link.
    options.linkPath = dir.path + "/dosdevices/com1";
    {
        // The inner block ends the simulator's life before the link is looked up at the end, so
        // the destructor is what must have cleaned up.
        PhoneSimulator sim(options);
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        EXPECT_EQ(linkTarget(options.linkPath), sim.slavePath());
        {
            // This client holds the old slave open while the telephone is unplugged. It goes out
            // of scope before plugIn(), and a new client then opens the same link path.
            PtyClient pc(options.linkPath);
            pc.command("ATI0");
            EXPECT_EQ(pc.readUntil("OK\r\n", 2s), "3.5\r\nOK\r\n");
            ASSERT_TRUE(sim.unplug());
            EXPECT_TRUE(pc.waitHangUp(2s));
            EXPECT_FALSE(sim.pluggedIn());
        }
        ASSERT_TRUE(sim.plugIn(&error)) << error;
        // The slave may have another path after plugging in, so the link is compared with the
        // current one and not with the path from before.
        EXPECT_EQ(linkTarget(options.linkPath), sim.slavePath());
        PtyClient pc(options.linkPath);
        pc.command("AT$STA1");
        EXPECT_EQ(pc.readUntil("\r\n", 2s), "OK\r\n");
    }
    // lstat looks at the link itself. stat would follow it and also fail for a link left behind
    // whose target is gone.
    struct stat st {};
    EXPECT_NE(lstat(options.linkPath.c_str(), &st), 0) << "stop() removes its link";
}

// An ordinary file at the link's place makes start() fail with a message, and the file's content
// stays as it was.
TEST(PhoneSimulator, NeverReplacesAFileThatIsNotALink)
{
    TempDir dir;
    SimulatorOptions options = fastOptions();
    options.linkPath = dir.path + "/com1";
    std::ofstream(options.linkPath) << "keep me";
    PhoneSimulator sim(options);
    std::string error;
    EXPECT_FALSE(sim.start(&error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    std::string content;
    std::getline(std::ifstream(options.linkPath), content);
    EXPECT_EQ(content, "keep me");
}

TEST(PhoneSimulator, ObserversMayDriveTheTelephone)
{
    PhoneSimulator sim(fastOptions());
    std::mutex mutex;
    std::vector<std::string> sent;
    sim.setTraceObserver([&](TraceDirection direction, const std::string& text) {
        if (direction != TraceDirection::Sent)
            return;
        // The observer may run on another thread than the test, so both sides take the mutex
        // before touching the list.
        std::lock_guard<std::mutex> lock(mutex);
        sent.push_back(text);
    });
    // Calling ring() from inside the observer would hang if the simulator held a lock that ring()
    // needs while calling it. The expected output also fixes the order: the command's own OK
    // leaves before the line the observer causes.
    sim.setCommandObserver([&](const ReceivedCommand& command) {
        if (command.text == "AT$STA1")
            sim.ring("0815", "Meier");
    });
    ASSERT_TRUE(sim.start());
    PtyClient pc(sim.slavePath());
    pc.command("AT$STA1");
    EXPECT_EQ(pc.readUntil("Meier\r\n", 2s), "OK\r\nCAL0OAD0815$OPNMeier\r\n");
    // stop() may come only after the last line has gone out, or its trace entry could be missing
    // from the list.
    ASSERT_TRUE(sim.waitForOutputDrained(2s));
    sim.stop();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(sent, (std::vector<std::string>{"OK", "CAL0OAD0815$OPNMeier"}));
}

TEST(PhoneSimulator, RemotePartyAnswersAfterItsDelay)
{
    SimulatorOptions options = fastOptions();
    options.remoteAnswerDelay = 30ms;
    options.remoteName = "Schulz";
    PhoneSimulator sim(options);
    ASSERT_TRUE(sim.start());
    PtyClient pc(sim.slavePath());
    // fastOptions leaves eventsNeedStatus at its default, so status is switched on first for the
    // remote party's answer to be reported.
    pc.command("AT$STA1");
    pc.command("AT$CAL123");
    // The last line comes without any further call from the test: the simulator's own 30 ms timer
    // lets the remote party answer, using the name from the options.
    EXPECT_EQ(pc.readUntil("Schulz\r\n", 2s),
              "OK\r\nUSE0\r\nINF0DAD123\r\nSPS0DAD123$CPNSchulz\r\n");
    ASSERT_EQ(sim.calls().size(), 1u);
    EXPECT_EQ(sim.calls()[0].state, PhoneCallState::Connected);
}

// No client is opened here, so nothing empties the pty and the output stays stuck partway. stop()
// has to break off this wait instead of finishing the output.
TEST(PhoneSimulator, StopsWhileOutputWaitsForAReaderThatNeverComes)
{
    PhoneSimulator sim(fastOptions());
    ASSERT_TRUE(sim.start());
    sim.sendOverlong(200000);  // more than the pty holds
    EXPECT_FALSE(sim.waitForOutputDrained(50ms));
    sim.stop();  // must return: the test would time out otherwise
    EXPECT_FALSE(sim.running());
}

TEST(PhoneSimulator, WorksOnAGivenTtyAndOpensItAgainAfterUnplug)
{
    // A pty pair stands in for a serial device: the simulator opens the
    // slave as its device; the test is the PC on the master.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    // Each of these calls must succeed before the next, since the slave cannot be opened until the
    // master has granted and unlocked it.
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    SimulatorOptions options = fastOptions();
    options.device = device;
    PhoneSimulator sim(options);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    EXPECT_EQ(sim.slavePath(), device);

    // Writes one command and collects bytes until an OK line is complete. An answer may arrive in
    // several reads, so the pieces are joined first and searched afterwards.
    auto exchange = [&](const std::string& command) {
        const std::string bytes = command + "\r\n";
        EXPECT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        std::string answer;
        const auto end = Clock::now() + 2s;
        while (answer.find("OK\r\n") == std::string::npos && Clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            // Waits in slices of 100 ms, so that the loop looks at its 2 s limit again even when
            // nothing arrives.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                answer.append(buffer, static_cast<std::size_t>(n));
        }
        return answer;
    };
    EXPECT_EQ(exchange("ATI0"), "3.5\r\nOK\r\n");
    ASSERT_TRUE(sim.unplug());
    // A given device keeps its path across unplugging, unlike a pty of the simulator's own, and
    // the second exchange shows that it was really opened again.
    ASSERT_TRUE(sim.plugIn(&error)) << error;
    EXPECT_EQ(sim.slavePath(), device);
    EXPECT_EQ(exchange("AT$STA1"), "OK\r\n");
    sim.stop();
    ::close(master);
}

// The silence before each command is read off the telephone's own output:
// lower bounds only, as the machine may be slow.
TEST(PhoneSimulator, RecordsTheSilenceBeforeEachCommand)
{
    SimulatorOptions options = fastOptions();
    options.pacing = true;
    options.baudRate = 300;  // 33 ms per character: a line takes long enough to talk into
    PhoneSimulator sim(options);
    ASSERT_TRUE(sim.start());
    PtyClient pc(sim.slavePath());

    pc.command("AT$STA1");  // before the telephone has said anything
    EXPECT_EQ(pc.readUntil("OK\r\n", 5s), "OK\r\n");
    std::this_thread::sleep_for(150ms);
    pc.command("AT$STA0");  // after a pause
    EXPECT_EQ(pc.readUntil("OK\r\n", 5s), "OK\r\n");
    // The line is 16 characters with its line end, about 530 ms at 300 baud. The client speaks
    // after the first three, so more than 400 ms of the line is left when ATI0 arrives.
    sim.sendLine("INF0ABCDEFGHIJ");
    EXPECT_EQ(pc.readUntil("INF", 5s), "INF");
    pc.command("ATI0");  // in the middle of the telephone's line
    ASSERT_TRUE(sim.waitForCommand("ATI0", 5s));

    const std::vector<ReceivedCommand> commands = sim.commands();
    ASSERT_EQ(commands.size(), 3u);
    // With nothing sent before there is no gap to measure. The value stays empty, and such a
    // command never counts as breaking the silence.
    EXPECT_FALSE(commands[0].gapSinceLastSentByte.has_value());
    EXPECT_FALSE(commands[0].brokeSilence(100ms));
    ASSERT_TRUE(commands[1].gapSinceLastSentByte.has_value());
    // The client read the whole OK before it slept, so the last byte had left at least 150 ms
    // before the command came.
    EXPECT_GE(*commands[1].gapSinceLastSentByte, 150ms);
    EXPECT_FALSE(commands[1].whileSending);
    // The argument is the silence that was required. A gap of 150 ms or a little more satisfies
    // 100 ms but falls short of 10 s.
    EXPECT_FALSE(commands[1].brokeSilence(100ms));
    EXPECT_TRUE(commands[1].brokeSilence(10s));
    // A command in the middle of a line breaks the silence whatever length is asked for.
    EXPECT_TRUE(commands[2].whileSending);
    EXPECT_TRUE(commands[2].brokeSilence(100ms));
    EXPECT_NE(describeCommand(commands[1]).find("AT$STA0 (quiet "), std::string::npos);
    EXPECT_EQ(describeCommand(commands[2]), "ATI0 (while sending)");
    EXPECT_EQ(describeCommand(commands[0]), "AT$STA1 (nothing sent before)");
}

TEST(PhoneSimulator, ChattersStateReportsOrItsLineInBurstsWithPauses)
{
    SimulatorOptions options = fastOptions();
    options.eventsNeedStatus = false;
    PhoneSimulator sim(options);
    ASSERT_TRUE(sim.start());
    PtyClient pc(sim.slavePath());
    sim.ring("0815");
    sim.ring("4711");
    EXPECT_EQ(pc.readUntil("4711\r\n", 2s), "CAL0OAD0815\r\nCAL1OAD4711\r\n");

    // A state report for each call, every interval.
    sim.setChatter({10ms, 0ms, 0ms, ""});
    // The ending begins with SPE1, so it first fits after two full rounds over both calls: four
    // lines in all.
    EXPECT_EQ(pc.readUntil("SPE1\r\nSPE0\r\nSPE1\r\n", 2s), "SPE0\r\nSPE1\r\nSPE0\r\nSPE1\r\n");
    sim.setChatter({});
    ASSERT_TRUE(sim.waitForOutputDrained(2s));
    // The first read throws away what was still under way when chatter stopped. Only the second
    // shows whether anything new is sent.
    pc.readFor(50ms);
    EXPECT_EQ(pc.readFor(50ms), "") << "chatter off";

    // Its own line, in bursts of 40 ms with 150 ms pauses.
    const std::size_t before = sim.sentLog().size();
    sim.setChatter({10ms, 40ms, 150ms, "OK"});
    // A burst and a pause take 190 ms together, so 500 ms has room for two full rounds and the
    // start of a third.
    std::this_thread::sleep_for(500ms);
    sim.setChatter({});
    std::vector<SentLine> log = sim.sentLog();
    log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(before));
    ASSERT_GE(log.size(), 4u);
    int pauses = 0;
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].text, "OK");
        // The limit lies 10 ms below the pause of 150 ms to allow for timing, and far above the 10
        // ms between lines of one burst.
        if (i > 0 && log[i].time - log[i - 1].time >= 140ms)
            ++pauses;
    }
    EXPECT_GE(pauses, 1) << "the bursts are parted by pauses";
    // There is one gap fewer than there are lines. If each gap were a pause, the count would equal
    // size - 1, so a smaller count proves that at least two lines came close together.
    EXPECT_LT(pauses, static_cast<int>(log.size()) - 1) << "a burst holds several lines";
}

// Here the interval counts from the telephone's last sent byte instead of running on a fixed beat,
// and the spread lets each report leave a little off that mark.
TEST(PhoneSimulator, ChattersNearTheQuietMarkAfterItsOwnLastByte)
{
    SimulatorOptions options = fastOptions();
    options.eventsNeedStatus = false;
    PhoneSimulator sim(options);
    ASSERT_TRUE(sim.start());
    PtyClient pc(sim.slavePath());
    Chatter nearQuiet;
    nearQuiet.interval = 30ms;
    nearQuiet.nearQuiet = true;
    nearQuiet.spread = 2ms;
    sim.setChatter(nearQuiet);
    EXPECT_EQ(pc.readFor(100ms), "") << "nothing to report without calls";

    sim.ring("0815");
    EXPECT_EQ(pc.readUntil("SPE0\r\nSPE0\r\nSPE0\r\n", 2s),
              "CAL0OAD0815\r\nSPE0\r\nSPE0\r\nSPE0\r\n");
    // A command's answer moves the mark: the next report waits for the
    // answer's silence too.
    ASSERT_TRUE(pc.command("AT$STI"));
    // The OK has to be followed directly by a report, which shows that chatter goes on after a
    // command's answer.
    EXPECT_NE(pc.readUntil("OK\r\nSPE0\r\n", 2s), "");
    sim.setChatter({});
    ASSERT_TRUE(sim.waitForOutputDrained(2s));
    pc.readFor(50ms);
    EXPECT_EQ(pc.readFor(100ms), "") << "chatter off";

    // Never sooner than the mark less the spread after the byte before it.
    const std::vector<SentLine> log = sim.sentLog();
    ASSERT_GE(log.size(), 5u);
    // Starts at 1 because each report is measured against the line before it. The bound is 30 ms
    // less the spread of 2 ms; OK and CAL lines are not bound to the mark and are passed over.
    for (std::size_t i = 1; i < log.size(); ++i) {
        if (log[i].text == "SPE0") {
            EXPECT_GE(log[i].time - log[i - 1].time, 28ms) << "line " << i;
        }
    }
}
