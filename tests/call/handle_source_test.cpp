// The source of the driver handle values: values never repeat while they are
// in use, 0 is never one, and a narrow counter wraps around the values still
// in use. A 4-bit counter stands for the 32-bit one.
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "call/handle_source.h"
#include "call/tsp_call.h"

namespace {

constexpr std::uintptr_t kFourBits = 0xF;

std::vector<std::uintptr_t> draw(HandleSource& source, int count)
{
    std::vector<std::uintptr_t> values;
    for (int i = 0; i < count; ++i)
        values.push_back(source.next());
    return values;
}

TEST(HandleSource, WrapSkipsZeroAndTheValuesInUse)
{
    HandleSource source(13, kFourBits, true);
    EXPECT_EQ(draw(source, 4), (std::vector<std::uintptr_t>{13, 14, 15, 1}));
    source.release(14);
    // Past 15 the counter wraps: 0 is skipped, and so is 1, still in use.
    EXPECT_EQ(draw(source, 3), (std::vector<std::uintptr_t>{2, 3, 4}));
    // Around once more, 14 was released and comes back; 13 and 15 are kept.
    EXPECT_EQ(draw(source, 8), (std::vector<std::uintptr_t>{5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(source.next(), 14u);
    // Every one of the 15 values is in use now: nothing is handed out, not 0 as
    // a value either, until one is released.
    EXPECT_EQ(source.next(), 0u);
    source.release(7);
    source.release(0);  // no value
    source.release(7);  // released twice: once counts
    EXPECT_EQ(source.next(), 7u);
    EXPECT_EQ(source.next(), 0u);
}

TEST(HandleSource, CounterThatKeepsNothingCountsOnAndSkipsZero)
{
    HandleSource source(14, kFourBits, false);
    source.release(15);  // nothing is kept, so nothing changes
    EXPECT_EQ(draw(source, 4), (std::vector<std::uintptr_t>{14, 15, 1, 2}));

    HandleSource wide(std::numeric_limits<std::uintptr_t>::max(),
                      std::numeric_limits<std::uintptr_t>::max(), false);
    EXPECT_EQ(draw(wide, 2),
              (std::vector<std::uintptr_t>{std::numeric_limits<std::uintptr_t>::max(), 1}));
}

// Calls made and destroyed one after the other, each in the memory the one
// before it had, still get handles of their own.
TEST(HandleSource, CallsMadeOneAfterTheOtherGetNewHandles)
{
    std::set<HDRVCALL> seen;
    for (int i = 0; i < 100; ++i) {
        auto call = std::make_unique<TspCall>(1);
        ASSERT_NE(call->hdCall(), HDRVCALL{});
        EXPECT_TRUE(seen.insert(call->hdCall()).second) << "call " << i;
    }
}

}  // namespace
