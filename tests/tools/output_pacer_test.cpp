// Pacing of the telephone's output, on a clock the test sets itself.

#include <gtest/gtest.h>

#include "tools/simulator/output_pacer.h"

using namespace zk2::sim;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = OutputPacer::Clock;

// 8N1 takes 1 start, 8 data and 1 stop bit: 10 bits at 9600 baud are 1041.67 us, cut to 1041. 7E2
// takes 1 + 7 + 1 parity + 2 = 11 bits, at 1200 baud 9166.67 us. A rate of 0 gives a zero time
// instead of a division by zero.
TEST(OutputPacer, CharacterTimeCountsStartParityAndStopBits)
{
    EXPECT_EQ(
        std::chrono::duration_cast<microseconds>(OutputPacer::characterTime(9600, "8N1")).count(),
        1041);
    EXPECT_EQ(
        std::chrono::duration_cast<microseconds>(OutputPacer::characterTime(1200, "7E2")).count(),
        9166);
    EXPECT_EQ(OutputPacer::characterTime(0, "8N1"), Clock::duration{0});
}

// Writes everything the pacer allows at each tick of 100 us; returns the
// time at which each byte went out, relative to t0.
static std::vector<microseconds> drain(OutputPacer& pacer, Clock::time_point t0)
{
    std::vector<microseconds> times;
    // The limit of 5 s on the test's own clock ends the loop even if the pacer never lets its last
    // bytes go.
    for (Clock::time_point now = t0; !pacer.empty() && now < t0 + std::chrono::seconds(5);
         now += microseconds(100)) {
        const std::size_t n = pacer.writable(now);
        for (std::size_t i = 0; i < n; ++i)
            times.push_back(std::chrono::duration_cast<microseconds>(now - t0));
        pacer.consumed(n, now);
    }
    return times;
}

TEST(OutputPacer, PacedBytesLeaveOneCharacterTimeApart)
{
    OutputPacer pacer;
    pacer.setCharacterTime(OutputPacer::characterTime(9600, "8N1"));
    const Clock::time_point t0{};
    // The second line is due earlier than the first but was pushed after it, so it has to wait:
    // order of pushing wins over due time. Together they are 6 + 12 = 18 bytes.
    pacer.push({"USE0\r\n", t0 + milliseconds(5), {}, "USE0"});
    pacer.push({"INF0DAD123\r\n", t0, {}, "INF0DAD123"});
    const auto times = drain(pacer, t0);
    ASSERT_EQ(times.size(), 18u);
    EXPECT_EQ(times.front(), milliseconds(5));  // the answer delay holds back the first line
    for (std::size_t i = 1; i < times.size(); ++i) {
        // A character takes 1041 us, but drain looks only every 100 us, so the measured steps are
        // 1000 or 1100 us.
        EXPECT_GE((times[i] - times[i - 1]).count(), 1000) << "byte " << i;
        EXPECT_LE((times[i] - times[i - 1]).count(), 1100) << "byte " << i;
    }
}

TEST(OutputPacer, LateWakeUpCatchesUpInSmallStepsOnly)
{
    OutputPacer pacer;
    pacer.setCharacterTime(milliseconds(1));
    const Clock::time_point t0{};
    pacer.push({std::string(20, 'x'), t0, {}, ""});
    // Nobody looked for 50 ms: the line still carries no more than a
    // couple of characters at once.
    EXPECT_EQ(pacer.writable(t0 + milliseconds(50)), OutputPacer::maxBurst);
    pacer.consumed(OutputPacer::maxBurst, t0 + milliseconds(50));
    EXPECT_EQ(pacer.writable(t0 + milliseconds(50)), 0u);
    EXPECT_EQ(pacer.nextTime(t0 + milliseconds(50)), t0 + milliseconds(51));
}

TEST(OutputPacer, WithoutPacingWholeChunksGoAndGapsSeparateSplitPieces)
{
    OutputPacer pacer;
    const Clock::time_point t0{};
    // No character time is set here, so a chunk goes out whole. The first piece carries no line
    // text, so finishing it reports nothing; the line is reported when its last piece has gone.
    pacer.push({"INF1", t0, {}, ""});
    pacer.push({"DAD123\r\n", t0, milliseconds(30), "INF1DAD123"});
    ASSERT_EQ(pacer.writable(t0), 4u);
    EXPECT_TRUE(pacer.consumed(4, t0).empty());
    EXPECT_EQ(pacer.writable(t0 + milliseconds(29)), 0u);
    // The 30 ms gap is counted from the moment the piece before it was consumed, here t0.
    EXPECT_EQ(pacer.nextTime(t0), t0 + milliseconds(30));
    ASSERT_EQ(pacer.writable(t0 + milliseconds(30)), 8u);
    EXPECT_EQ(pacer.consumed(8, t0 + milliseconds(30)), std::vector<std::string>{"INF1DAD123"});
    EXPECT_TRUE(pacer.empty());
}

TEST(OutputPacer, PartialWritesContinueWhereTheyStopped)
{
    OutputPacer pacer;
    const Clock::time_point t0{};
    pacer.push({"CAL0OAD0815\r\n", t0, {}, "CAL0OAD0815"});
    // Three of the bytes are taken, as after a short write. data() must then point at the fourth,
    // and writable() must count just the rest.
    pacer.consumed(3, t0);
    EXPECT_EQ(std::string(pacer.data(), pacer.writable(t0)), "0OAD0815\r\n");
}
