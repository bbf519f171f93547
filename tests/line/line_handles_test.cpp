// The driver handles the line hands TAPI: a call's hdCall is never handed out
// again after TAPI has closed the call, so nothing meant for a closed call
// can pass as a message for a newer one.
#include <cstddef>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "tests/line/line_test_support.h"

using namespace linetest;
using Kind = PhoneEventKind;

namespace {

TapiRecorder& tapi()
{
    return TapiRecorder::instance();
}

// TAPI closes each offered call before the telephone offers the next, so
// that each call's memory is free again when the next one is made.
TEST(LineHandles, CallsClosedOneAfterTheOtherNeverShareAHandle)
{
    constexpr std::size_t kCalls = 150;
    OpenLine open;
    std::set<HDRVCALL> seen;
    for (std::size_t n = 1; n <= kCalls; ++n) {
        open.send(1, Kind::Offering);
        const HDRVCALL hdCall = open.announcedCall(n);
        ASSERT_NE(hdCall, HDRVCALL{}) << "call " << n;
        seen.insert(hdCall);
        ASSERT_EQ(open.line().TSPI_lineCloseCall(hdCall), 0) << "call " << n;
    }
    EXPECT_EQ(seen.size(), kCalls) << "distinct handles of " << kCalls << " calls";
}

// The telephone's offer of call A yields several messages, collected under
// the line lock. At the first of them TAPI closes A and makes call B from
// inside the callback, so B is made while the rest of A's messages still
// wait for delivery. None of them may reach TAPI once the close returned.
TEST(LineHandles, MessageForAClosedCallIsNotDeliveredToANewerCall)
{
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        OpenLine open;
        const HTAPICALL htA = TapiRecorder::tapiHandle(1);
        HDRVCALL hdA{};
        HDRVCALL hdB{};
        LONG closed = 1;
        std::size_t recordsAtClose = 0;
        tapi().setHook([&](const TapiRecord& r) {
            if (r.completion || r.message == LINE_NEWCALL || r.htCall != htA || hdA != HDRVCALL{})
                return;
            hdA = tapi().announcedCall(1);
            closed = open.line().TSPI_lineCloseCall(hdA);
            recordsAtClose = tapi().records().size();
            hdB = open.makeCall(7, L"123", reinterpret_cast<HTAPICALL>(0x5007));
        });
        open.send(event(1, Kind::Offering, "0815", "Meier"));
        tapi().setHook(nullptr);

        ASSERT_EQ(closed, 0) << "round " << round;
        ASSERT_NE(hdB, HDRVCALL{}) << "round " << round;
        EXPECT_NE(hdB, hdA) << "round " << round;
        const std::vector<TapiRecord> records = tapi().records();
        std::vector<TapiRecord> late;
        for (std::size_t i = recordsAtClose; i < records.size(); ++i) {
            if (records[i].htCall == htA)
                late.push_back(records[i]);
        }
        EXPECT_TRUE(late.empty()) << "round " << round
                                  << ", for A after its close: " << describe(late);
        // B is the call that is left, and it answers to its own handle.
        EXPECT_EQ(open.callState(hdB), DWORD{LINECALLSTATE_UNKNOWN}) << "round " << round;
    }
}

}  // namespace
