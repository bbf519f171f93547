#include "config/trace_log.h"

#include "config/registry.h"

#include "diagnostics_recorder.h"
#include "prefix_fixture.h"
#include "trace_log_cases.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <future>
#include <optional>
#include <regex>
#include <thread>

namespace {

class TraceLog : public PrefixTest {
protected:
    const char* file = "drive_c/TSPITrace.dat";
    void TearDown() override
    {
        flushQueuedTrace();  // nothing a test queued is left for the next
        setTraceClock({});
        setTraceWallClock({});
        setTraceSettings({});
        resumeStoppedTrace();
    }

    // One block, recorded at once (received bytes are otherwise gathered
    // into the telephone's lines).
    void trace(const std::string& block, int direction)
    {
        writeTrace("COM1", block.data(), block.size(), direction);
        flushReceivedTrace();
    }
    void receive(const std::string& bytes)
    {
        writeTrace("COM1", bytes.data(), bytes.size(), TRACE_RECEIVED);
    }
};

TEST_F(TraceLog, StoresOneTextModeRecordPerBlock)
{
    for (const ClassicTraceCase& c : classicTraceCases()) {
        std::filesystem::remove(path(file));
        trace(c.block, c.direction);
        EXPECT_EQ(readFile(file), c.stored) << testing::PrintToString(c.block);
        if (c.stored.empty()) {
            EXPECT_FALSE(exists(file));
        }
    }
}

TEST_F(TraceLog, AppendsToWhatTheFileHolds)
{
    writeFile(file, "kept\r\n");
    trace("OK", TRACE_RECEIVED);
    trace("ATI0\r\n", TRACE_WRITTEN);
    EXPECT_EQ(readFile(file), "kept\r\nR: OK\r\r\nW: ATI0\r\r\n");
    writeTrace("COM1", nullptr, 5, TRACE_RECEIVED);
    EXPECT_EQ(readFile(file), "kept\r\nR: OK\r\r\nW: ATI0\r\r\n");
}

TEST_F(TraceLog, MakesDriveCOfAFreshPrefix)
{
    EXPECT_FALSE(exists("drive_c"));
    trace("OK", TRACE_RECEIVED);
    EXPECT_EQ(readFile(file), "R: OK\r\r\n");
}

// The trace holds the numbers dialled and the callers' names: a file the
// provider creates is for the account it runs under only (on Windows the
// system, the administrators and the telephony service's account); a file
// that exists keeps the access it was given.
TEST_F(TraceLog, ACreatedFileIsForTheServicesAccountOnly)
{
    const mode_t previous = ::umask(0);
    trace("OK", TRACE_RECEIVED);
    ::umask(previous);
    struct stat created {};
    ASSERT_EQ(::stat((dir_ + "/" + file).c_str(), &created), 0);
    EXPECT_EQ(created.st_mode & 0777, 0600u);

    ASSERT_EQ(::chmod((dir_ + "/" + file).c_str(), 0640), 0);
    trace("OK", TRACE_RECEIVED);
    struct stat kept {};
    ASSERT_EQ(::stat((dir_ + "/" + file).c_str(), &kept), 0);
    EXPECT_EQ(kept.st_mode & 0777, 0640u);
}

TEST_F(TraceLog, LosesRecordsSilentlyWhenTheFileCannotBeOpened)
{
    std::filesystem::create_directories(path(file));  // a directory in the file's place
    trace("OK", TRACE_RECEIVED);
    EXPECT_TRUE(std::filesystem::is_directory(path(file)));
}

TEST_F(TraceLog, RecordsOfTwoThreadsNeverInterleave)
{
    // Large blocks, so that an unserialised writer would split them.
    const std::string received = std::string(4998, 'r') + "\r\n";
    const std::string sent(5000, 'w');
    const int perThread = 200;
    std::thread reader([&] {
        for (int i = 0; i < perThread; ++i)
            trace(received, TRACE_RECEIVED);
    });
    std::thread writer([&] {
        for (int i = 0; i < perThread; ++i)
            trace(sent, TRACE_WRITTEN);
    });
    reader.join();
    writer.join();

    const std::string content = readFile(file);
    const std::string r = "R: " + std::string(4998, 'r') + "\r\r\n";
    const std::string w = "W: " + sent + "\r\r\n";
    int rs = 0;
    int ws = 0;
    for (std::size_t pos = 0; pos < content.size();) {
        if (content.compare(pos, r.size(), r) == 0) {
            ++rs;
            pos += r.size();
        } else if (content.compare(pos, w.size(), w) == 0) {
            ++ws;
            pos += w.size();
        } else {
            FAIL() << "record broken at byte " << pos;
        }
    }
    EXPECT_EQ(rs, perThread);
    EXPECT_EQ(ws, perThread);
}

// At 9600 baud the port hands over a byte or a few at a time; the trace
// still holds one record per line from the telephone.
TEST_F(TraceLog, ReceivedBytesAreRecordedOncePerLine)
{
    std::chrono::steady_clock::time_point now{};
    setTraceClock([&now] { return now; });
    const std::string telephone = "\r\nCAL1 0815 Meier\r\nUSE1\r\nOK\r\n";
    for (char c : telephone) {
        receive(std::string(1, c));
        now += std::chrono::microseconds(1042);  // one byte at 9600 baud
    }
    EXPECT_EQ(readFile(file), "R: CAL1 0815 Meier\r\r\nR: USE1\r\r\nR: OK\r\r\n");
}

TEST_F(TraceLog, ALineCutShortIsRecordedAtAPauseAWriteOrTheEndOfItsThread)
{
    std::chrono::steady_clock::time_point now{};
    setTraceClock([&now] { return now; });
    receive("US");
    now += std::chrono::milliseconds(49);
    receive("E1");
    EXPECT_EQ(readFile(file), "");
    now += std::chrono::milliseconds(50);  // a pause: the next bytes are a new record
    receive("\r\nO");
    EXPECT_EQ(readFile(file), "R: USE1\r\r\n");  // a line of only CR LF is no record
    receive("K");
    trace("AT$STA1\r\n", TRACE_WRITTEN);  // what came first is recorded first
    EXPECT_EQ(readFile(file), "R: USE1\r\r\nR: OK\r\r\nW: AT$STA1\r\r\n");

    // Two connections, each with its reader thread: their bytes never mix,
    // and what a thread gathered is queued when it ends (the connection's
    // close flushes after it).
    std::filesystem::remove(path(file));
    std::thread first([] { queueTrace("COM1", "REL1", 4, TRACE_RECEIVED); });
    first.join();
    std::thread second([] { queueTrace("COM1", "REL2", 4, TRACE_RECEIVED); });
    second.join();
    EXPECT_EQ(readFile(file), "");
    flushQueuedTrace();
    EXPECT_EQ(readFile(file), "R: REL1\r\r\nR: REL2\r\r\n");
}

// The reader thread only queues; the writer (or the close) flushes, and the
// file then holds every record in the order it was queued.
TEST_F(TraceLog, QueuedRecordsReachTheFileInOrderAtAFlush)
{
    std::chrono::steady_clock::time_point now{};
    setTraceClock([&now] { return now; });
    const auto queue = [](const std::string& block, int direction) {
        queueTrace("COM1", block.data(), block.size(), direction);
    };
    queue("ATI0\r", TRACE_WRITTEN);
    queue("K2i 1.4\r\n", TRACE_RECEIVED);
    queue("O", TRACE_RECEIVED);
    queue("K\r\n", TRACE_RECEIVED);
    queue("AT$STA1\r", TRACE_WRITTEN);
    queue("US", TRACE_RECEIVED);          // a line cut short ...
    queue("AT$CAL200\r", TRACE_WRITTEN);  // ... is recorded before the next write
    EXPECT_FALSE(exists("drive_c"));      // no file I/O yet
    flushQueuedTrace();
    EXPECT_EQ(readFile(file), "W: ATI0\r\r\r\nR: K2i 1.4\r\r\nR: OK\r\r\nW: AT$STA1\r\r\r\n"
                              "R: US\r\r\nW: AT$CAL200\r\r\r\n");
    flushQueuedTrace();  // nothing queued: nothing written
    queue("OK\r\n", TRACE_RECEIVED);
    writeTraceNote("COM1", "COM1 lost: the device was unplugged");  // a note flushes
    EXPECT_EQ(readFile(file), "W: ATI0\r\r\r\nR: K2i 1.4\r\r\nR: OK\r\r\nW: AT$STA1\r\r\r\n"
                              "R: US\r\r\nW: AT$CAL200\r\r\r\nR: OK\r\r\n"
                              "L: COM1 lost: the device was unplugged\r\r\n");
}

TEST_F(TraceLog, TheReaderPathDoesNoFileIO)
{
    // A directory in the file's place: no write could succeed, and none is
    // tried; the records wait in the queue.
    std::filesystem::create_directories(path(file));
    for (int i = 0; i < 100; ++i) {
        const std::string line = "CAL" + std::to_string(i) + "\r\n";
        queueTrace("COM1", line.data(), line.size(), TRACE_RECEIVED);
    }
    EXPECT_TRUE(std::filesystem::is_directory(path(file)));

    // A named pipe without a reader in the file's place: opening it for
    // writing would block, so a reader path that touched the file would hang.
    std::filesystem::remove(path(file));
    ASSERT_EQ(::mkfifo(path(file).c_str(), 0600), 0);
    auto queued = std::async(std::launch::async, [] {
        queueTrace("COM1", "OK\r\n", 4, TRACE_RECEIVED);
        queueTrace("COM1", "O", 1, TRACE_RECEIVED);
        queueTrace("COM1", "K\n", 2, TRACE_RECEIVED);
    });
    const bool atOnce = queued.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!atOnce) {
        // Lets the blocked open go, so that the test ends.
        const int fd = ::open(path(file).c_str(), O_RDONLY | O_NONBLOCK);
        queued.wait();
        ::close(fd);
    }
    EXPECT_TRUE(atOnce) << "queueTrace waited for the trace file";
    std::filesystem::remove(path(file));

    // Nothing was lost on the way.
    flushQueuedTrace();
    std::string expected;
    for (int i = 0; i < 100; ++i)
        expected += "R: CAL" + std::to_string(i) + "\r\r\n";
    expected += "R: OK\r\r\nR: OK\r\n\r\r\n";
    EXPECT_EQ(readFile(file), expected);
}

TEST_F(TraceLog, AFullQueueDropsRecordsWithOneNote)
{
    // More records than the queue holds: the rest are dropped, and one note
    // says how many.
    const std::size_t extra = 10;
    for (std::size_t i = 0; i < kTraceQueueRecords + extra; ++i)
        queueTrace("COM1", "w", 1, TRACE_WRITTEN);
    flushQueuedTrace();
    std::string expected;
    for (std::size_t i = 0; i < kTraceQueueRecords; ++i)
        expected += "W: w\r\r\n";
    expected += "L: 10 records dropped: the trace queue was full\r\r\n";
    EXPECT_EQ(readFile(file), expected);

    // More bytes than it holds: the note comes where the records were lost,
    // as soon as the next record fits.
    std::filesystem::remove(path(file));
    const std::string big(kTraceQueueBytes / 2, 'b');
    queueTrace("COM1", big.data(), big.size(), TRACE_WRITTEN);
    queueTrace("COM1", big.data(), big.size(), TRACE_WRITTEN);  // does not fit
    queueTrace("COM1", "AT\r", 3, TRACE_WRITTEN);
    flushQueuedTrace();
    EXPECT_EQ(readFile(file), "W: " + big + "\r\r\n" +
                                  "L: 1 records dropped: the trace queue was full\r\r\n" +
                                  "W: AT\r\r\r\n");

    // Room again after the flush: nothing more is dropped, no note.
    std::filesystem::remove(path(file));
    queueTrace("COM1", "AT\r", 3, TRACE_WRITTEN);
    flushQueuedTrace();
    EXPECT_EQ(readFile(file), "W: AT\r\r\r\n");
}

// Level 2: one line per record, with the local time, the port and the
// direction. The zone is set here, so that the times are the test's own.
class TimedTraceLog : public TraceLog {
protected:
    const char* old = "drive_c/TSPITrace.old";
    // 2026-12-19T09:12:17.827Z
    const std::chrono::system_clock::time_point t0{std::chrono::milliseconds(1797671537827)};
    std::chrono::system_clock::time_point now = t0;

    void SetUp() override
    {
        TraceLog::SetUp();
        const char* zone = std::getenv("TZ");
        savedZone_ = zone != nullptr ? std::optional<std::string>(zone) : std::nullopt;
        setZone("<+01>-1");
        setTraceSettings({2, kTraceMaxKBDefault});
        setTraceWallClock([this] { return now; });
    }
    void TearDown() override
    {
        TraceLog::TearDown();
        if (savedZone_)
            ::setenv("TZ", savedZone_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    static void setZone(const char* zone)
    {
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A record as the file holds it at t0 in the zone +01:00.
    static std::string at0(const std::string& rest)
    {
        return "2026-12-19T10:12:17.827+01:00 " + rest + "\r\n";
    }

private:
    std::optional<std::string> savedZone_;
};

TEST_F(TimedTraceLog, StoresOneLineWithTimePortAndDirectionPerRecord)
{
    for (const TimedTraceCase& c : timedTraceCases()) {
        std::filesystem::remove(path(file));
        writeTrace(c.port, c.block.data(), c.block.size(), c.direction);
        flushReceivedTrace();
        EXPECT_EQ(readFile(file), c.line.empty() ? "" : at0(c.line))
            << testing::PrintToString(c.block);
    }

    // A note names its port once.
    std::filesystem::remove(path(file));
    writeTraceNote("COM1", "COM1 lost: the device was unplugged");
    writeTraceNote("COM2", "queue full");
    EXPECT_EQ(readFile(file),
              at0("COM1 L lost: the device was unplugged") + at0("COM2 L queue full"));
}

TEST_F(TimedTraceLog, TheTimeIsLocalWithMillisecondsAndZone)
{
    const struct {
        const char* zone;
        std::string time;
    } zones[] = {{"UTC0", "2026-12-19T09:12:17.827+00:00"},
                 {"<-0330>3:30", "2026-12-19T05:42:17.827-03:30"},
                 {"<+0545>-5:45", "2026-12-19T14:57:17.827+05:45"}};
    for (const auto& z : zones) {
        setZone(z.zone);
        EXPECT_EQ(formatTraceTime(t0), z.time) << z.zone;
    }
    // Below a millisecond is left out, not rounded.
    EXPECT_EQ(formatTraceTime(t0 + std::chrono::microseconds(999)),
              "2026-12-19T14:57:17.827+05:45");

    // The system clock: the same pattern.
    setTraceWallClock({});
    writeTrace("COM3", "ATI0\r", 5, TRACE_WRITTEN);
    const std::regex pattern(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d COM3 W ATI0\r\n)");
    EXPECT_TRUE(std::regex_match(readFile(file), pattern)) << readFile(file);
}

// The time is that of the bytes' arrival, not of the flush that writes them.
TEST_F(TimedTraceLog, ARecordHasTheTimeItsBytesArrived)
{
    std::chrono::steady_clock::time_point steady{};
    setTraceClock([&steady] { return steady; });
    queueTrace("COM1", "US", 2, TRACE_RECEIVED);
    now += std::chrono::milliseconds(10);
    queueTrace("COM1", "E1", 2, TRACE_RECEIVED);  // the line cut short ends here
    steady += std::chrono::milliseconds(60);
    now += std::chrono::milliseconds(60);
    queueTrace("COM1", "OK\r\n", 4, TRACE_RECEIVED);
    now += std::chrono::seconds(5);
    flushQueuedTrace();
    EXPECT_EQ(readFile(file), "2026-12-19T10:12:17.837+01:00 COM1 R USE1\r\n"
                              "2026-12-19T10:12:17.897+01:00 COM1 R OK\r\n");
}

TEST_F(TimedTraceLog, AFullFileBecomesTheOldFileAndIsBegunAgain)
{
    setTraceSettings({2, 1});
    writeFile(old, "an older trace\r\n");
    // Records of 100 bytes: ten fit into 1 KB, the eleventh begins a new file.
    const auto command = hundredByteTraceCommand;
    std::string expected[3];
    for (int i = 0; i < 21; ++i) {
        const std::string block = command(i);
        writeTrace("COM1", block.data(), block.size(), TRACE_WRITTEN);
        ASSERT_LE(std::filesystem::file_size(path(file)), 1024u) << i;
        expected[i / 10] += at0("COM1 W " + block.substr(0, block.size() - 1));
    }
    ASSERT_EQ(expected[0].size(), 1000u);
    EXPECT_EQ(readFile(old), expected[1]);  // the older one is replaced
    EXPECT_EQ(readFile(file), expected[2]);

    // Many records in one flush are shared out the same way.
    std::filesystem::remove(path(file));
    std::filesystem::remove(path(old));
    for (int i = 0; i < 25; ++i) {
        const std::string block = command(i);
        queueTrace("COM1", block.data(), block.size(), TRACE_WRITTEN);
    }
    flushQueuedTrace();
    EXPECT_EQ(readFile(old), expected[1]);
    EXPECT_EQ(std::filesystem::file_size(path(file)), 500u);

    // A record longer than the whole file is cut to fit.
    std::filesystem::remove(path(file));
    const std::string longCommand = "AT" + std::string(2000, 'y') + "\r";
    writeTrace("COM1", longCommand.data(), longCommand.size(), TRACE_WRITTEN);
    const std::string content = readFile(file);
    EXPECT_EQ(content.size(), 1024u);
    EXPECT_EQ(content.substr(content.size() - 3), "y\r\n");

    // Level 1 keeps every record in one file, as it always did.
    std::filesystem::remove(path(file));
    std::filesystem::remove(path(old));
    setTraceSettings({1, 1});
    for (int i = 0; i < 21; ++i) {
        const std::string block = command(i);
        writeTrace("COM1", block.data(), block.size(), TRACE_WRITTEN);
    }
    EXPECT_EQ(std::filesystem::file_size(path(file)), 21u * (3 + 62 + 3));
    EXPECT_FALSE(exists(old));
}

TEST_F(TimedTraceLog, ARefusedRenameStopsTracingWithOneDiagnostic)
{
    DiagnosticsRecorder recorder;
    setTraceSettings({2, 1});
    writeFile(std::string(old) + "/kept", "x");  // a folder in the old file's place
    const std::string block = "AT$STA1" + std::string(200, 'z') + "\r";
    for (int i = 0; i < 10; ++i)
        writeTrace("COM1", block.data(), block.size(), TRACE_WRITTEN);
    writeTraceNote("COM1", "COM1 lost: the device was unplugged");
    queueTrace("COM1", "OK\r\n", 4, TRACE_RECEIVED);
    flushQueuedTrace();

    // Four records of 246 bytes fit; nothing is written after the fifth.
    const std::string record = at0("COM1 W " + block.substr(0, block.size() - 1));
    ASSERT_EQ(record.size(), 246u);
    EXPECT_EQ(readFile(file), record + record + record + record);
    const std::vector<Diagnostic> reports = recorder.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].event, DiagnosticEvent::LineSettingUnusual);
    EXPECT_EQ(reports[0].where, "Trace");
    EXPECT_NE(reports[0].text.find("TSPITrace.old"), std::string::npos) << reports[0].text;
    EXPECT_NE(reports[0].text.find("TraceMaxKB (1 KB)"), std::string::npos) << reports[0].text;
    EXPECT_TRUE(std::filesystem::is_directory(path(old)));
}

TEST_F(TraceLog, ReadsTheLevelFromTheConfigurationKey)
{
    EXPECT_EQ(readTraceLevel(nullptr), 0);  // no key

    RegistryKey key = RegistryKey::create(kConfigKey);
    EXPECT_EQ(readTraceLevel(nullptr), 0);  // no value
    const struct {
        std::uint32_t stored;
        std::int32_t level;
        bool on;
    } levels[] = {{0, 0, false},
                  {1, 1, true},
                  {2, 2, true},
                  {0xFFFFFFFF, -1, false},
                  {0x80000000, INT32_MIN, false}};
    for (const auto& c : levels) {
        ASSERT_TRUE(key.writeDword("Trace", c.stored));
        EXPECT_EQ(readTraceLevel(nullptr), c.level);
        EXPECT_EQ(isTraceOn(readTraceLevel(nullptr)), c.on) << c.stored;
    }
    ASSERT_TRUE(key.writeString("Trace", "1"));  // wrong type
    EXPECT_EQ(readTraceLevel(nullptr), 0);

    EXPECT_EQ(readTraceMaxKB(nullptr), kTraceMaxKBDefault);  // no value
    const std::pair<std::uint32_t, std::uint32_t> limits[] = {
        {64, 64}, {1, 1}, {0, kTraceMaxKBDefault}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto& [stored, maxKB] : limits) {
        ASSERT_TRUE(key.writeDword("TraceMaxKB", stored));
        EXPECT_EQ(readTraceMaxKB(nullptr), maxKB) << stored;
    }
    ASSERT_TRUE(key.writeString("TraceMaxKB", "64"));  // wrong type
    EXPECT_EQ(readTraceMaxKB(nullptr), kTraceMaxKBDefault);
}

}  // namespace
