// The line's request records, settled through the line's state: whichever
// way a request ends first (its outcome, the close of one of its calls, the
// line's close or the telephone's loss) completes it, and every later way
// finds nothing; a request that fails frees the waiting place of the call it
// created, one that succeeds leaves the call waiting to be named.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "call/at_phone_address.h"
#include "call/at_phone_call.h"
#include "line/line_outbox.h"
#include "line/line_state.h"

namespace {

std::vector<std::pair<DRV_REQUESTID, LONG>> completions;

void CALLBACK recordCompletion(DRV_REQUESTID requestID, LONG result)
{
    completions.emplace_back(requestID, result);
}

// A line state with one address, and a call on it that a request created
// and that waits for the telephone to name it.
struct WaitingCall : ::testing::Test {
    WaitingCall()
    {
        completions.clear();
        line.calls.addAddress(std::make_unique<AtPhoneAddress>("100"), 0);
        call = new AtPhoneCall(0);
        hdCall = call->hdCall();
        EXPECT_EQ(line.addCallToAddress(call, 0), 0);
        EXPECT_EQ(line.calls.registerWaitingCall(call), 0);
    }

    // Settles the request as the named way of ending it does.
    bool settle(const char* way, std::uint64_t token)
    {
        LineOutbox out(line);
        std::lock_guard<std::mutex> lock(line.mutex);
        const std::string how = way;
        if (how == "outcome") {
            const LineRequests::Record* record = line.requests.byToken(token);
            return record != nullptr && line.finishRequest(out, record->requestID, 0);
        }
        if (how == "closeCall") {
            bool any = false;
            for (const DRV_REQUESTID id : line.requests.naming(hdCall))
                any = line.finishRequest(out, id, LINEERR_OPERATIONFAILED) || any;
            return any;
        }
        const bool any = !line.requests.empty();
        line.failRequests(out);  // the line closes or the telephone is lost
        return any;
    }

    LineState line{nullptr, &recordCompletion};
    AtPhoneCall* call = nullptr;
    HDRVCALL hdCall{};
};

TEST_F(WaitingCall, EachRequestCompletesOnceWhicheverWayEndsItFirst)
{
    const char* const ways[] = {"outcome", "closeCall", "failAll"};
    DRV_REQUESTID requestID = 0;
    for (const char* first : ways) {
        for (const char* second : ways) {
            SCOPED_TRACE(std::string(first) + " then " + second);
            completions.clear();
            ++requestID;
            std::uint64_t token = 0;
            {
                std::lock_guard<std::mutex> lock(line.mutex);
                token = line.requests.add(requestID, "lineDial", {hdCall}, HDRVCALL{});
            }
            EXPECT_TRUE(settle(first, token));
            EXPECT_FALSE(settle(second, token));
            ASSERT_EQ(completions.size(), 1u);
            EXPECT_EQ(completions[0].first, requestID);
            EXPECT_TRUE(line.requests.empty());
        }
    }
}

TEST_F(WaitingCall, OnlyAFailedRequestFreesTheWaitingPlaceOfItsCall)
{
    const struct {
        LONG result;
        bool stillWaiting;
    } cases[] = {{0, true}, {LINEERR_OPERATIONFAILED, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        line.calls.stopWaiting(hdCall);
        ASSERT_EQ(line.calls.registerWaitingCall(call), 0);
        LineOutbox out(line);
        std::lock_guard<std::mutex> lock(line.mutex);
        line.requests.add(7, "lineMakeCall", {hdCall}, hdCall);
        EXPECT_TRUE(line.finishRequest(out, 7, c.result));
        EXPECT_EQ(line.calls.waitingCall() == call, c.stillWaiting);
    }
}

}  // namespace
