#include "config/trace_log.h"

#include "config/registry.h"

#include "prefix_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

namespace {

class TraceLog : public PrefixTest {
protected:
    const char* file = "drive_c/TSPITrace.dat";
    void TearDown() override
    {
        flushQueuedTrace();  // nothing a test queued is left for the next
        setTraceClock({});
    }

    // One block, recorded at once (received bytes are otherwise gathered
    // into the telephone's lines).
    void trace(const std::string& block, int direction)
    {
        writeTrace(block.data(), block.size(), direction);
        flushReceivedTrace();
    }
    void receive(const std::string& bytes)
    {
        writeTrace(bytes.data(), bytes.size(), TRACE_RECEIVED);
    }
};

struct RecordCase {
    std::string block;
    int direction;
    std::string stored;
};

TEST_F(TraceLog, StoresOneTextModeRecordPerBlock)
{
    const RecordCase cases[] = {
        // The added CR LF is stored as CR CR LF: the file is a text file.
        {"OK", TRACE_RECEIVED, "R: OK\r\r\n"},
        {"ATI0\r", TRACE_WRITTEN, "W: ATI0\r\r\r\n"},
        {"CAL 1\n", 7, "R: CAL 1\r\n\r\r\n"},
        // A block with both CR and LF gets no line end of its own.
        {"AT$STA1\r\n", TRACE_WRITTEN, "W: AT$STA1\r\r\n"},
        {"a\nb\rc", TRACE_WRITTEN, "W: a\r\nb\rc"},
        // Received bytes are recorded once per line.
        {"a\nb\rc", TRACE_RECEIVED, "R: a\r\n\r\r\nR: b\rc\r\r\n"},
        {std::string("\0\x01\xff", 3), TRACE_RECEIVED, std::string("R: \0\x01\xff\r\r\n", 9)},
        // Nothing but line ends: no record.
        {"\r\n", TRACE_RECEIVED, ""},
        {"\r\r\n\n", TRACE_WRITTEN, ""},
        {"", TRACE_RECEIVED, ""},
    };
    for (const RecordCase& c : cases) {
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
    writeTrace(nullptr, 5, TRACE_RECEIVED);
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
    std::thread first([] { queueTrace("REL1", 4, TRACE_RECEIVED); });
    first.join();
    std::thread second([] { queueTrace("REL2", 4, TRACE_RECEIVED); });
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
        queueTrace(block.data(), block.size(), direction);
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
    writeTraceNote("COM1 lost: the device was unplugged");  // a note flushes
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
        queueTrace(line.data(), line.size(), TRACE_RECEIVED);
    }
    EXPECT_TRUE(std::filesystem::is_directory(path(file)));

    // A named pipe without a reader in the file's place: opening it for
    // writing would block, so a reader path that touched the file would hang.
    std::filesystem::remove(path(file));
    ASSERT_EQ(::mkfifo(path(file).c_str(), 0600), 0);
    auto queued = std::async(std::launch::async, [] {
        queueTrace("OK\r\n", 4, TRACE_RECEIVED);
        queueTrace("O", 1, TRACE_RECEIVED);
        queueTrace("K\n", 2, TRACE_RECEIVED);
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
        queueTrace("w", 1, TRACE_WRITTEN);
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
    queueTrace(big.data(), big.size(), TRACE_WRITTEN);
    queueTrace(big.data(), big.size(), TRACE_WRITTEN);  // does not fit
    queueTrace("AT\r", 3, TRACE_WRITTEN);
    flushQueuedTrace();
    EXPECT_EQ(readFile(file), "W: " + big + "\r\r\n" +
                                  "L: 1 records dropped: the trace queue was full\r\r\n" +
                                  "W: AT\r\r\r\n");

    // Room again after the flush: nothing more is dropped, no note.
    std::filesystem::remove(path(file));
    queueTrace("AT\r", 3, TRACE_WRITTEN);
    flushQueuedTrace();
    EXPECT_EQ(readFile(file), "W: AT\r\r\r\n");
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
}

}  // namespace
