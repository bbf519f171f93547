#include "config/trace_log.h"

#include "config/registry.h"

#include "prefix_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class TraceLog : public PrefixTest {
protected:
    const char* file = "drive_c/TSPITrace.dat";
    void TearDown() override { setTraceClock({}); }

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
    // and what a thread gathered is recorded when it ends.
    std::filesystem::remove(path(file));
    std::thread first([this] { receive("REL1"); });
    first.join();
    std::thread second([this] { receive("REL2"); });
    second.join();
    EXPECT_EQ(readFile(file), "R: REL1\r\r\nR: REL2\r\r\n");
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
