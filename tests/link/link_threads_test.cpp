// The link's threads and events: the status check of open, the silence
// before each command, events that belong to one link, serialised sends and
// the bounded waits of makeCall.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/at_phone_device.h"
#include "tests/link/link_fixtures.h"

using namespace linktest;
using K = PhoneEventKind;

namespace {

using Station = LinkStation;

// Sends "OK" lines every few milliseconds until stopped.
class Chatter {
public:
    explicit Chatter(FakeTelephone& phone)
        : thread_([this, &phone] {
              while (!stop_.load()) {
                  phone.sendLine("OK");
                  std::this_thread::sleep_for(5ms);
              }
          })
    {
    }
    ~Chatter() { stopNow(); }
    void stopNow()
    {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(LinkOpen, IdentifiesAndChecksTheTelephone)
{
    Station station;
    station.answerIdentification("3.5 K2i");
    EXPECT_EQ(station.device.open(), 0);
    EXPECT_EQ(station.phone->commands(), (std::vector<std::string>{"ATI0", "ATI0", "AT$STA1"}));
    EXPECT_TRUE(station.phone->drain(5s));
    EXPECT_EQ(station.line.version(), "3.5 K2i");
}

TEST(LinkOpen, SilentTelephoneFailsTheStatusCheck)
{
    Station station;
    const auto started = Clock::now();
    EXPECT_EQ(station.device.open(), PHONEERR_OPERATIONFAILED);
    EXPECT_LT(Clock::now() - started, 10s);
    EXPECT_EQ(station.phone->commands(), (std::vector<std::string>{"ATI0", "ATI0", "AT$STA1"}));
}

TEST(LinkOpen, AnswerWithoutEndOfLineIsNoCompleteLine)
{
    Station station;
    station.answerIdentification();
    station.phone->answerWithoutLineEnd = true;
    EXPECT_EQ(station.device.open(), PHONEERR_OPERATIONFAILED);
}

TEST(LinkClose, SwitchesStatusReportsOff)
{
    Station station;
    station.answerIdentification();
    ASSERT_EQ(station.device.open(), 0);
    station.feed({"CAL1"});
    EXPECT_EQ(station.device.close(), 0);
    EXPECT_EQ(station.phone->commands().back(), "AT$STA0");
    EXPECT_FALSE(station.device.referenceInUse(1));
}

TEST(LinkClose, UnwrittenStatusCommandStillEndsTheOpen)
{
    Station station;
    station.answerIdentification();
    ASSERT_EQ(station.device.open(), 0);
    station.feed({"CAL1"});
    station.phone->failWrites = true;
    EXPECT_EQ(station.device.close(), 0);
    EXPECT_TRUE(station.device.waitClosed(10s));
    EXPECT_FALSE(station.device.referenceInUse(1));
    EXPECT_EQ(station.device.dial(station.testCall(0), "1"), PHONEERR_OPERATIONFAILED);
}

TEST(QuietRule, CommandWaitsForSilenceFromTheTelephone)
{
    Station station;
    station.answerIdentification();
    ASSERT_EQ(station.device.open(), 0);
    ASSERT_TRUE(station.phone->drain(5s));

    Chatter chatter(*station.phone);
    std::this_thread::sleep_for(50ms);
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        chatter.stopNow();
    });
    const auto started = Clock::now();
    EXPECT_EQ(station.device.dial(station.testCall(0), "123"), 0);
    stopper.join();

    const auto written = station.phone->writes().back();
    EXPECT_EQ(written.bytes, "AT$CAL123\r\n");
    EXPECT_LT(written.at - started, 10s);
    // The write came only after a pause in the telephone's output.
    Clock::time_point lastBefore{};
    for (const auto& at : station.phone->deliveries()) {
        if (at < written.at)
            lastBefore = std::max(lastBefore, at);
    }
    ASSERT_NE(lastBefore, Clock::time_point{});
    EXPECT_GE(written.at - lastBefore, 50ms);
}

TEST(QuietRule, TelephoneThatNeverFallsSilentDelaysCommandOnlySoLong)
{
    Station station;
    station.answerIdentification();
    ASSERT_EQ(station.device.open(), 0);
    Chatter chatter(*station.phone);
    const auto started = Clock::now();
    EXPECT_EQ(station.device.dial(station.testCall(0), "123"), 0);
    EXPECT_LT(Clock::now() - started, CommandQueue::kQuietWaitLimit + 10s);
}

// Traffic on one line does not hold back the commands of another.
TEST(PerLinkEvents, TrafficOnOneLinkDoesNotDelayAnother)
{
    Station busy;
    Station quiet;
    busy.answerIdentification();
    quiet.answerIdentification();
    ASSERT_EQ(busy.device.open(), 0);
    ASSERT_EQ(quiet.device.open(), 0);
    ASSERT_TRUE(quiet.phone->drain(5s));

    Chatter chatter(*busy.phone);
    const auto started = Clock::now();
    EXPECT_EQ(quiet.device.dial(quiet.testCall(0), "123"), 0);
    // Waiting for the busy telephone would take until the quiet-wait limit.
    EXPECT_LT(Clock::now() - started, CommandQueue::kQuietWaitLimit - 1s);
}

// One line's conference set-up does not end another line's conference wait.
TEST(PerLinkEvents, ConferenceOfOneLinkDoesNotCompleteAnother)
{
    Station waiting;
    Station other;
    waiting.answerIdentification();
    other.answerIdentification();
    ASSERT_EQ(waiting.device.open(), 0);
    ASSERT_EQ(other.device.open(), 0);
    waiting.device.setConferenceSuffix("3");
    AtPhoneCall* call = waiting.testCall(0);
    AtPhoneCall* consultation = waiting.testCall(1);
    AtPhoneCall* conference = waiting.testCall(9);
    waiting.line.clear();

    EXPECT_EQ(waiting.device.completeTransferAsConference(call, consultation, conference), 0);
    ASSERT_TRUE(waiting.device.flushCommands(5s));
    other.phone->sendLine("INF1PDPKonf. eingerichtet");
    // Only the time limit ends the request.
    ASSERT_TRUE(waiting.line.waitForReport(1, K::CompleteTransferFailed, 10s));
    EXPECT_FALSE(waiting.device.conferenceActive());
    EXPECT_EQ(waiting.line.reports(), (Reports{{1, K::CompleteTransferFailed}}));
}

// Requests on several threads and the parser thread's "AT$RET": every
// command is written whole, never two at once.
TEST(SerialisedSends, CommandsFromAllThreadsAreWrittenOneAtATime)
{
    Station station;
    station.phone->slowWrites = true;
    station.feed({"CAL1", "SPS1"});
    std::vector<AtPhoneCall*> calls;
    for (int i = 0; i < 4; ++i)
        calls.push_back(station.testCall(5 + i));

    // More requests than the queue takes: the ones beyond it are refused at
    // once, the others written one at a time.
    std::atomic<unsigned> queued{0};
    std::atomic<unsigned> refused{0};
    std::vector<std::thread> threads;
    for (AtPhoneCall* call : calls) {
        threads.emplace_back([&station, &queued, &refused, call] {
            for (int i = 0; i < 20; ++i) {
                const LONG result = station.device.redirect(call, "4711");
                (result == 0 ? queued : refused) += 1;
                EXPECT_TRUE(result == 0 || result == TspDevice::kQueueFull) << result;
            }
        });
    }
    for (int i = 0; i < 20; ++i)
        station.phone->send("CAL2\r\nREL2\r\n");  // one call left: the link returns to it
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(station.phone->drain(10s));

    EXPECT_FALSE(station.phone->writesOverlapped());
    int returns = 0;
    for (const auto& write : station.phone->writes()) {
        ASSERT_GE(write.bytes.size(), 2u);
        EXPECT_EQ(write.bytes.find_first_of("\r\n"), write.bytes.size() - 2) << write.bytes;
        returns += write.bytes == "AT$RET\r\n" ? 1 : 0;
    }
    EXPECT_EQ(returns, 20);
    EXPECT_GE(queued.load(), CommandQueue::kCapacity);
    EXPECT_EQ(queued.load() + refused.load(), 4u * 20u);
    EXPECT_EQ(station.phone->writes().size(), queued.load() + 20u);
}

TEST(MakeCallWaits, DialToneIsReleasedBeforeTheNewCall)
{
    Station station;
    station.feed({"USE0"});
    ASSERT_EQ(station.line.callStateByRef(0), LINECALLSTATE_DIALTONE);
    station.phone->setResponder([](const std::string& command) {
        return command == "AT$REL0" ? std::vector<std::string>{"REL0"} : std::vector<std::string>{};
    });
    EXPECT_EQ(station.device.makeCall(station.testCall(0, LINECALLSTATE_IDLE), "123"), 0);
    EXPECT_EQ(station.phone->commands(), (std::vector<std::string>{"AT$REL0", "AT$CAL123"}));
}

TEST(MakeCallWaits, GivesUpWhenDialToneIsNeverReleased)
{
    Station station;
    station.feed({"USE0"});
    EXPECT_EQ(station.device.makeCall(station.testCall(0, LINECALLSTATE_IDLE), "123"), 0);
    ASSERT_TRUE(
        station.line.waitForReport(0, K::MakeCallFailed, AtPhoneDevice::kReleaseWaitLimit + 10s));
    EXPECT_EQ(station.phone->commands(), (std::vector<std::string>{"AT$REL0"}));
}

TEST(MakeCallWaits, HeldCallIsConnectedBeforeTheNewCall)
{
    Station station;
    station.feed({"CAL1", "SPS1", "USE2", "INF2DAD200", "SPS2"});
    ASSERT_EQ(station.line.callStateByRef(1), LINECALLSTATE_ONHOLDPENDTRANSFER);
    AtPhoneCall* call = station.testCall(0, LINECALLSTATE_IDLE);

    LONG result = -2;
    std::thread request([&] { result = station.device.makeCall(call, "123"); });
    EXPECT_FALSE(station.phone->waitForCommands(1, 200ms));  // still waiting
    station.phone->sendLine("SPS1");
    request.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(station.phone->commands(), (std::vector<std::string>{"AT$CON123"}));
}

TEST(LinkLifetime, DestroyingTheLinkEndsDeliveriesBeforeItsStateGoes)
{
    auto station = std::make_unique<Station>();
    for (int i = 0; i < 200; ++i)
        station->phone->sendLine("CAL" + std::to_string(i % 10) + "OAD0815");
    station.reset();  // deliveries are still under way
    SUCCEED();
}

}  // namespace

namespace {

// The telephone keeps talking while the line is slow to take a report (as
// when the reader once waited for a line's lock): the command still goes out
// only after 100 ms of silence on the wire, counted from the telephone's own
// last byte, not from when the link got round to reading it.
TEST(QuietRule, SilenceIsCountedWhereBytesArrive)
{
    Station station;
    std::atomic<bool> firstReport{true};
    station.line.beforeReport = [&] {
        if (firstReport.exchange(false))
            std::this_thread::sleep_for(300ms);
    };
    station.phone->sendLine("CAL1");
    std::thread talker([&] {
        for (int i = 0; i < 40; ++i) {
            station.phone->sendLine("OK");
            std::this_thread::sleep_for(10ms);
        }
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(station.device.dial(station.testCall(0), "123"), 0);
    talker.join();
    ASSERT_TRUE(station.phone->drain(10s));

    const auto writes = station.phone->writes();
    ASSERT_EQ(writes.size(), 1u);
    Clock::time_point lastSent{};
    for (const auto& at : station.phone->sends()) {
        if (at < writes[0].at)
            lastSent = std::max(lastSent, at);
    }
    EXPECT_GE(writes[0].at - lastSent, CommandQueue::kQuietPeriod);
}

// Whether `done` is set within `limit` (a bound far above any real wait,
// for work that would otherwise never end).
bool becomesTrue(const std::atomic<bool>& done, std::chrono::milliseconds limit)
{
    const auto giveUp = Clock::now() + limit;
    while (!done.load() && Clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
    return done.load();
}

// A port whose output never drains: the requests, and the reader thread's
// handling of a release that makes the link return to the other call, go on
// while the writer is stuck; nothing but the writer waits for the wire.
TEST(Writer, RequestsAndTheReaderNeverWaitForTheWire)
{
    Station station;
    station.feed({"CAL1", "SPS1", "USE2", "CAL3"});
    station.phone->holdWrites();
    ASSERT_EQ(station.device.dial(station.testCall(2, LINECALLSTATE_DIALTONE), "1"), 0);
    ASSERT_TRUE(station.phone->waitForHeldWrite(10s));

    std::atomic<bool> done{false};
    std::thread tapi([&] {
        EXPECT_EQ(station.device.drop(station.testCall(1)), 0);
        EXPECT_EQ(station.device.answer(station.testCall(3, LINECALLSTATE_OFFERING)), 0);
        EXPECT_EQ(station.device.redirect(station.testCall(3, LINECALLSTATE_OFFERING), "4711"), 0);
        EXPECT_EQ(station.device.makeCall(station.testCall(0, LINECALLSTATE_IDLE), "5"), 0);
        station.feed({"REL2", "CAL4"});  // "AT$RET" follows the release
        done = true;
    });
    const bool finished = becomesTrue(done, 20s);
    station.phone->releaseWrites();
    tapi.join();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(station.line.waitForReport(4, K::Offering, 1s));
    ASSERT_TRUE(station.phone->drain(10s));
    EXPECT_EQ(station.phone->commands().front(), "AT$CAL1");
}

}  // namespace

namespace {

bool commandsReach(Station& station, std::size_t count)
{
    return station.phone->waitForCommands(count, 10s);
}

// The telephone is unplugged while the writer is stuck in a write and a
// request arrives meanwhile: the loss is handled at once (the queued request
// fails, the line is told), the writer is not restarted behind it, and the
// link refuses requests until the device is back.
TEST(LostDevice, LossDuringAStuckWriteIsToldAtOnce)
{
    Station station;
    station.feed({"CAL4"});
    station.phone->holdWrites();
    ASSERT_EQ(station.device.dial(station.testCall(0), "1"), 0);
    ASSERT_TRUE(station.phone->waitForHeldWrite(5s));
    ASSERT_EQ(station.device.redirect(station.testCall(4, LINECALLSTATE_OFFERING), "200"), 0);

    station.device.onConnectionLost(PortLoss::Unplugged);  // as the reader reports it
    const auto giveUp = Clock::now() + 5s;
    while (station.line.losses.load() == 0 && Clock::now() < giveUp)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(station.line.losses.load(), 1);
    EXPECT_TRUE(station.line.waitForReport(4, K::RedirectFailed, 5s));
    EXPECT_EQ(station.device.answer(station.testCall(4, LINECALLSTATE_OFFERING)),
              PHONEERR_OPERATIONFAILED);
    station.phone->releaseWrites();
    ASSERT_TRUE(station.device.flushCommands(10s));
    EXPECT_FALSE(station.phone->writesOverlapped());
}

// A consultation call is in dial tone while another call is held for it, and
// TAPI makes a call: the dial tone is released, the telephone's own "AT$RET"
// brings the held call back, and only then is the new call dialled.
TEST(FollowUps, ReturnGoesBeforeTheCallThatWaitsForTheHeldCall)
{
    Station station;
    station.feed({"CAL1", "SPS1", "USE4"});
    ASSERT_EQ(station.line.callStateByRef(1), LINECALLSTATE_ONHOLDPENDTRANSFER);
    ASSERT_EQ(station.line.callStateByRef(4), LINECALLSTATE_DIALTONE);
    station.phone->setResponder([](const std::string& written) {
        if (written == "AT$REL4")
            return std::vector<std::string>{"REL4"};
        if (written == "AT$RET")
            return std::vector<std::string>{"USE1"};
        return std::vector<std::string>{};
    });
    EXPECT_EQ(station.device.makeCall(station.testCall(0, LINECALLSTATE_IDLE), "555"), 0);
    ASSERT_TRUE(commandsReach(station, 3));
    EXPECT_EQ(station.phone->commands(),
              (std::vector<std::string>{"AT$REL4", "AT$RET", "AT$CON555"}));
}

// TAPI closed an offered call and its release waits for its turn; the
// telephone meanwhile releases that call itself and offers a new one under
// the same reference. The release is not written: it would end the new call.
TEST(ClosedCallRelease, NotWrittenOnceTheReferenceNamesAnotherCall)
{
    Station station;
    station.feed({"CAL3OAD0815"});
    station.phone->holdWrites();
    ASSERT_EQ(station.device.dial(station.testCall(0), "1"), 0);
    ASSERT_TRUE(station.phone->waitForHeldWrite(5s));
    ASSERT_EQ(station.device.releaseClosedCall(station.testCall(3, LINECALLSTATE_OFFERING)), 0);
    station.feed({"REL3CAU0F", "CAL3OAD4711"});
    station.phone->releaseWrites();
    ASSERT_TRUE(station.device.flushCommands(10s));
    EXPECT_EQ(station.phone->commands(), std::vector<std::string>{"AT$CAL1"});
}

// Calls offered and closed by TAPI in a row, faster than releases can be
// written: one release per reference is queued, and it releases the newest
// call under it; the next request is not stuck behind a pile of releases.
TEST(ClosedCallRelease, OnePerReferenceHoweverOftenTapiCloses)
{
    Station station;
    station.phone->holdWrites();
    ASSERT_EQ(station.device.dial(station.testCall(0), "1"), 0);
    ASSERT_TRUE(station.phone->waitForHeldWrite(5s));
    AtPhoneCall* offered = station.testCall(1, LINECALLSTATE_OFFERING);
    for (int i = 0; i < 2000; ++i) {
        station.feed({"CAL1OAD0815"});
        ASSERT_EQ(station.device.releaseClosedCall(offered), 0);
        if (i + 1 < 2000)
            station.feed({"REL1"});
    }
    station.feed({"CAL2"});
    ASSERT_EQ(station.device.answer(station.testCall(2, LINECALLSTATE_OFFERING)), 0);
    station.phone->releaseWrites();
    ASSERT_TRUE(commandsReach(station, 3));
    EXPECT_EQ(station.phone->commands(),
              (std::vector<std::string>{"AT$CAL1", "AT$REL1", "AT$ANS2"}));
}

}  // namespace
