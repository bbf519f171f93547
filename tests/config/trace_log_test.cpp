#include "config/trace_log.h"

#include "config/registry.h"

#include "prefix_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

class TraceLog : public PrefixTest {
protected:
    const char* file = "drive_c/TSPITrace.dat";
    void trace(const std::string& block, int direction)
    {
        writeTrace(block.data(), block.size(), direction);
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
        {"a\nb\rc", TRACE_RECEIVED, "R: a\r\nb\rc"},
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
    const std::string received(5000, 'r');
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
    const std::string r = "R: " + received + "\r\r\n";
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
