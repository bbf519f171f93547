// Fault injection with the telephone simulator: a telephone that stays
// silent at open, one whose cable is out at open, one that refuses every
// command, a tty hung up in the middle of a call and plugged in again,
// garbage, NUL bytes and 2 KB lines, answers that arrive one byte at a time,
// and a burst of 1000 messages. After each fault the provider still answers
// TAPI, every request it accepted completed exactly once, closing the line
// gives back every descriptor and thread it took, and the line works again
// after it is opened once more.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/stress/process_census.h"
#include "tests/stress/provider_session.h"
#include "tests/stress/request_ledger.h"
#include "tests/stress/service_recorder.h"
#include "tests/stress/watchdog.h"

using namespace std::chrono_literals;
using stress::ProviderSession;

namespace {

constexpr std::chrono::milliseconds kLimit = 10s;
const DWORD kVersion = ProviderSession::kVersion;

stress::ServiceRecorder& tapi()
{
    return stress::ServiceRecorder::instance();
}

class FaultInjection;

struct Fault {
    const char* name;
    // Injects the fault into the open line (or into opening it) and checks
    // what the provider did while the fault lasted; leaves the telephone
    // healthy again.
    std::function<void(FaultInjection&)> inject;
};

class FaultInjection : public ::testing::TestWithParam<Fault> {
public:
    void SetUp() override
    {
        tapi().reset();
        watchdog_ =
            std::make_unique<stress::Watchdog>(std::string("fault ") + GetParam().name, 90s);
        std::string error;
        ASSERT_TRUE(session_.start(error)) << error;
        baseline_ = stress::ProcessCensus::now();
    }

    ProviderSession& session() { return session_; }
    zk2::sim::PhoneSimulator& phone() { return session_.phone(0); }
    const ProviderExports& tspi() { return session_.tspi(); }
    const stress::ProcessCensus& baseline() const { return baseline_; }

    void openLine() { ASSERT_TRUE(session_.openReporting(0, kLimit)) << "the line does not open"; }

    // An incoming call, announced and offered; its handles.
    stress::AnnouncedCall offeredCall(const std::string& number)
    {
        const std::size_t before = tapi().announcedCount(ProviderSession::tapiLine(0));
        EXPECT_GE(phone().ring(number, "Meier"), 0);
        const auto call = tapi().waitForAnnounced(ProviderSession::tapiLine(0), before + 1, kLimit);
        EXPECT_TRUE(call.has_value()) << "the ring was not announced";
        if (!call)
            return {};
        EXPECT_TRUE(tapi().waitForState(call->htCall, LINECALLSTATE_OFFERING, kLimit));
        return *call;
    }

    // Answers the call; the completion's result.
    LONG answer(const stress::AnnouncedCall& call)
    {
        const DRV_REQUESTID id = session_.nextRequestID();
        if (ledger_.note(id, session_.answer(call.hdCall, id)) != LONG(id))
            return LINEERR_OPERATIONFAILED;
        return tapi().waitForCompletion(id, kLimit).value_or(LINEERR_OPERATIONFAILED);
    }

    // An outgoing call to 200, answered there and dropped here again.
    void callThrough()
    {
        const HTAPICALL htCall = tapi().newOwnCallHandle();
        HDRVCALL hdCall{};
        const DRV_REQUESTID id = session_.nextRequestID();
        ASSERT_EQ(ledger_.note(id, session_.makeCall(0, "200", htCall, hdCall, id)), LONG(id));
        own_.push_back(hdCall);
        EXPECT_EQ(tapi().waitForCompletion(id, kLimit), 0);
        EXPECT_TRUE(tapi().waitForState(htCall, LINECALLSTATE_CONNECTED, kLimit));
        const DRV_REQUESTID dropID = session_.nextRequestID();
        EXPECT_EQ(ledger_.note(dropID, session_.drop(hdCall, dropID)), LONG(dropID));
        EXPECT_EQ(tapi().waitForCompletion(dropID, kLimit), 0);
        EXPECT_TRUE(tapi().waitForState(htCall, LINECALLSTATE_IDLE, kLimit));
    }

    // Closes every call TAPI knows of: those the telephone announced and
    // those the test made.
    void closeCalls()
    {
        const auto announced = tapi().announced(ProviderSession::tapiLine(0));
        for (std::size_t i = closedAnnounced_; i < announced.size(); ++i)
            EXPECT_EQ(tspi().lineCloseCall(announced[i].hdCall), 0);
        closedAnnounced_ = announced.size();
        for (HDRVCALL hdCall : own_)
            EXPECT_EQ(tspi().lineCloseCall(hdCall), 0);
        own_.clear();
    }

    // What every fault has to leave behind.
    void expectRecovered()
    {
        // The provider still answers TAPI.
        alignas(8) unsigned char caps[1024] = {};
        reinterpret_cast<LINEDEVCAPS*>(caps)->dwTotalSize = sizeof caps;
        EXPECT_EQ(tspi().lineGetDevCaps(0, kVersion, 0, reinterpret_cast<LINEDEVCAPS*>(caps)), 0);
        if (session_.isOpen(0)) {
            LINEDEVSTATUS status{};
            status.dwTotalSize = sizeof status;
            EXPECT_EQ(tspi().lineGetLineDevStatus(session_.hdLine(0), &status), 0);
        }
        // Closing the calls completes what was still pending.
        closeCalls();
        EXPECT_EQ(ledger_.mismatches(tapi()), "");
        if (session_.isOpen(0)) {
            EXPECT_EQ(session_.close(0), 0);
        }
        const stress::ProcessCensus closed = stress::ProcessCensus::settlesTo(baseline_);
        EXPECT_EQ(closed, baseline_)
            << "after close: " << closed.describe() << ", before open: " << baseline_.describe();

        // And the line works again.
        ASSERT_NO_FATAL_FAILURE(openLine());
        callThrough();
        closeCalls();
        EXPECT_EQ(session_.close(0), 0);
        EXPECT_EQ(ledger_.mismatches(tapi()), "");
        EXPECT_EQ(stress::ProcessCensus::settlesTo(baseline_), baseline_);
    }

    stress::RequestLedger& ledger() { return ledger_; }
    std::vector<HDRVCALL>& ownCalls() { return own_; }

private:
    std::unique_ptr<stress::Watchdog> watchdog_;  // destroyed last
    ProviderSession session_{1};
    stress::ProcessCensus baseline_;
    stress::RequestLedger ledger_;
    std::vector<HDRVCALL> own_;
    std::size_t closedAnnounced_ = 0;
};

void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

void silentAtOpen(FaultInjection& t)
{
    t.phone().setSilent(true);
    EXPECT_EQ(t.session().open(0), LINEERR_OPERATIONFAILED);
    // It was the telephone's silence: the provider did ask it.
    EXPECT_TRUE(t.phone().waitForCommand("ATI0", kLimit));
    // The failed open has given the port back at once.
    EXPECT_EQ(stress::ProcessCensus::settlesTo(t.baseline()), t.baseline());
    t.phone().setSilent(false);
}

void unpluggedAtOpen(FaultInjection& t)
{
    ASSERT_TRUE(t.phone().unplug());
    const stress::ProcessCensus unplugged =
        stress::ProcessCensus::now();  // the telephone's tty is gone
    EXPECT_NE(t.session().open(0), 0);
    EXPECT_EQ(stress::ProcessCensus::settlesTo(unplugged), unplugged);
    std::string error;
    ASSERT_TRUE(t.phone().plugIn(&error)) << error;
}

void rejectsEveryCommand(FaultInjection& t)
{
    zk2::sim::PhoneSimulator& phone = t.phone();
    phone.setSilent(true);
    phone.setCommandObserver([&phone](const zk2::sim::ReceivedCommand& command) {
        // "REJ<r>00<CMD>": the telephone's refusal names the command.
        const std::string text = command.text;
        const std::string name = text.rfind("AT$", 0) == 0 ? text.substr(3, 3) : text.substr(2);
        phone.sendLine("REJ000" + name);
    });
    ASSERT_NO_FATAL_FAILURE(t.openLine());
    const HTAPICALL htCall = tapi().newOwnCallHandle();
    HDRVCALL hdCall{};
    const DRV_REQUESTID id = t.session().nextRequestID();
    const LONG result = t.ledger().note(id, t.session().makeCall(0, "200", htCall, hdCall, id));
    if (result == LONG(id)) {
        t.ownCalls().push_back(hdCall);
        const auto completed = tapi().waitForCompletion(id, kLimit);
        ASSERT_TRUE(completed.has_value()) << "a refused call was never completed";
        EXPECT_NE(*completed, 0);
    } else {
        EXPECT_LT(result, 0);
    }
    phone.setCommandObserver(nullptr);
    phone.setSilent(false);
}

void hungUpMidCall(FaultInjection& t)
{
    ASSERT_NO_FATAL_FAILURE(t.openLine());
    const stress::AnnouncedCall call = t.offeredCall("0815");
    ASSERT_EQ(t.answer(call), 0);
    ASSERT_TRUE(tapi().waitForState(call.htCall, LINECALLSTATE_CONNECTED, kLimit));

    ASSERT_TRUE(t.phone().unplug());
    // TAPI's requests are answered while the telephone is gone: at once, or
    // (for an accepted request) by closing the call later.
    const DRV_REQUESTID id = t.session().nextRequestID();
    t.ledger().note(id, t.session().drop(call.hdCall, id));
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    EXPECT_EQ(t.tspi().lineGetCallStatus(call.hdCall, &status), 0);
    // The person hangs up while the cable is out; the PC never hears of it.
    t.phone().hangup(0);
    std::string error;
    ASSERT_TRUE(t.phone().plugIn(&error)) << error;
}

void garbageNulsAndLongLines(FaultInjection& t)
{
    ASSERT_NO_FATAL_FAILURE(t.openLine());
    zk2::sim::PhoneSimulator& phone = t.phone();
    phone.sendGarbage(4096, 7);
    phone.sendLine("");
    phone.sendRaw(std::string("\0\0\0\0INF\0\x01\xff\r\n\0\r\n", 14));
    phone.sendRaw(std::string(512, '\0') + "\r\n");
    phone.sendOverlong(2048);
    phone.sendLine("INF5" + std::string(2048, 'D'));
    const stress::AnnouncedCall call = t.offeredCall("0815");
    EXPECT_EQ(t.answer(call), 0);
    phone.hangup(0);
    EXPECT_TRUE(tapi().waitForState(call.htCall, LINECALLSTATE_IDLE, kLimit));
}

void bytesOneAtATime(FaultInjection& t)
{
    t.phone().setSplitAnswers(1, 1ms);
    ASSERT_NO_FATAL_FAILURE(t.openLine());
    const stress::AnnouncedCall call = t.offeredCall("0815");
    EXPECT_EQ(t.answer(call), 0);
    t.phone().sendSplit("REL0CAU0F", 1, 1ms);
    EXPECT_TRUE(tapi().waitForState(call.htCall, LINECALLSTATE_IDLE, kLimit));
    t.phone().hangup(0);  // the simulator's own record of the call
    t.phone().setSplitAnswers(0, 0ms);
}

void burstOfAThousandMessages(FaultInjection& t)
{
    ASSERT_NO_FATAL_FAILURE(t.openLine());
    constexpr std::size_t kCalls = 500;  // an offer and a release each
    std::string burst;
    for (std::size_t i = 0; i < kCalls; ++i)
        burst += "CAL0OAD" + std::to_string(1000 + i) + "\r\nREL0CAU0F\r\n";
    t.phone().sendRaw(burst);
    const HTAPILINE line = ProviderSession::tapiLine(0);
    EXPECT_TRUE(tapi().waitForCallsInState(line, LINECALLSTATE_IDLE, kCalls, 30s))
        << tapi().announcedCount(line) << " calls announced";
    EXPECT_EQ(tapi().announcedCount(line), kCalls);
}

TEST_P(FaultInjection, ProviderRecovers)
{
    ASSERT_NO_FATAL_FAILURE(GetParam().inject(*this));
    expectRecovered();
}

INSTANTIATE_TEST_SUITE_P(
    Telephone, FaultInjection,
    ::testing::Values(Fault{"SilentAtOpen", silentAtOpen},
                      Fault{"UnpluggedAtOpen", unpluggedAtOpen},
                      Fault{"RejectsEveryCommand", rejectsEveryCommand},
                      Fault{"HungUpMidCall", hungUpMidCall},
                      Fault{"GarbageNulsAndLongLines", garbageNulsAndLongLines},
                      Fault{"BytesOneAtATime", bytesOneAtATime},
                      Fault{"BurstOfAThousandMessages", burstOfAThousandMessages}),
    [](const ::testing::TestParamInfo<Fault>& info) { return info.param.name; });

}  // namespace
