// The line on its real link, driven through its TSPI functions, with a
// scripted telephone behind the link: the order of open and close, the
// lifetime of calls and requests, and TAPI's threads that never wait for the
// telephone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "line/at_phone_line.h"
#include "link/at_phone_device.h"
#include "config/diagnostics.h"
#include "tests/config/diagnostics_recorder.h"
#include "tests/line/tapi_recorder.h"
#include "tests/link/link_fixtures.h"

using namespace std::chrono_literals;
using linetest::TapiRecord;
using linetest::TapiRecorder;
using linktest::Clock;
using linktest::FakeTelephone;

namespace {

const HTAPILINE kTapiLine = reinterpret_cast<HTAPILINE>(0x4001);

TapiRecorder& tapi()
{
    return TapiRecorder::instance();
}

std::size_t count(const std::vector<TapiRecord>& records, DWORD message, HTAPICALL htCall)
{
    std::size_t n = 0;
    for (const TapiRecord& r : records)
        n += !r.completion && r.message == message && r.htCall == htCall ? 1 : 0;
    return n;
}

// Whether `done` is set within `limit` (a bound far above any real wait, for
// work that would otherwise never end).
bool becomesTrue(const std::atomic<bool>& done, std::chrono::milliseconds limit)
{
    const auto giveUp = Clock::now() + limit;
    while (!done.load() && Clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
    return done.load();
}

class LinkedLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        tapi().reset();
        phone_ = new FakeTelephone;
        device_ = new AtPhoneDevice(phone_, nullptr);  // owns the telephone
        phone_->attach(device_);
        phone_->settle = [this] {
            device_->flushMessages(10s);
            device_->flushCommands(10s);
        };
        answers["ATI0"] = {"3.5"};
        phone_->setResponder([this](const std::string& command) {
            std::lock_guard<std::mutex> lock(answersMutex_);
            const auto found = answers.find(command);
            return found == answers.end() ? std::vector<std::string>{} : found->second;
        });
        line_ = std::make_unique<AtPhoneLine>(device_, &TapiRecorder::completion);
        device_->setLine(line_.get());
        line_->setDeviceID(0);
        ASSERT_EQ(line_->addAddress("100"), 0);
    }

    void TearDown() override { line_.reset(); }

    LONG open(HTAPILINE htLine = kTapiLine)
    {
        return line_->TSPI_lineOpen(0, htLine, &hdLine_, TspLine::kTspiVersion,
                                    &TapiRecorder::lineEvent);
    }
    // The telephone's lines, parsed by the link before this returns.
    void tell(const std::vector<std::string>& lines)
    {
        for (const std::string& text : lines)
            phone_->sendLine(text);
        ASSERT_TRUE(phone_->drain(10s));
    }
    void setAnswer(const std::string& command, std::vector<std::string> lines)
    {
        std::lock_guard<std::mutex> lock(answersMutex_);
        answers[command] = std::move(lines);
    }
    LONG makeCall(DRV_REQUESTID id, HDRVCALL& hdCall, HTAPICALL htCall)
    {
        return line_->TSPI_lineMakeCall(id, hdLine_, htCall, &hdCall, u"123", 0, nullptr);
    }
    LONG callState(HDRVCALL hdCall, DWORD& state)
    {
        LINECALLSTATUS status{};
        status.dwTotalSize = sizeof status;
        const LONG result = line_->getCallStatus(hdCall, &status);
        state = status.dwCallState;
        return result;
    }

    std::map<std::string, std::vector<std::string>> answers;
    std::unique_ptr<AtPhoneLine> line_;
    AtPhoneDevice* device_ = nullptr;
    FakeTelephone* phone_ = nullptr;
    HDRVLINE hdLine_{};

private:
    std::mutex answersMutex_;
};

// A telephone whose reports are still on (the service died without switching
// them off) rings while the line opens: the call reaches TAPI, on this open's
// line handle.
TEST_F(LinkedLine, CallReportedDuringOpenIsAnnounced)
{
    setAnswer("ATI0", {"3.5", "CAL5OAD0815"});
    ASSERT_EQ(open(), 0);
    ASSERT_NE(tapi().waitForAnnounced(1), HDRVCALL{});
    for (const TapiRecord& r : tapi().records()) {
        if (!r.completion && r.message == LINE_NEWCALL) {
            EXPECT_EQ(r.htLine, kTapiLine);
        }
    }
}

// TAPI declines a call: nothing more is sent for it, and the telephone's
// next call on the same reference is a new call.
TEST_F(LinkedLine, DeclinedCallIsForgotten)
{
    ASSERT_EQ(open(), 0);
    tapi().declineNewCalls(true);
    tell({"CAL1OAD0815"});
    const HDRVCALL declined = tapi().announcedCall(1);
    ASSERT_NE(declined, HDRVCALL{});
    tell({"SPS1OAD4711", "REL1CAU10"});
    EXPECT_EQ(count(tapi().records(), LINE_CALLSTATE, HTAPICALL{}), 0u);
    EXPECT_EQ(count(tapi().records(), LINE_CALLINFO, HTAPICALL{}), 0u);
    DWORD state = 0;
    EXPECT_EQ(callState(declined, state), LINEERR_INVALCALLHANDLE);

    tapi().declineNewCalls(false);
    tell({"CAL1OAD0815"});
    EXPECT_NE(tapi().announcedCall(2), HDRVCALL{});
}

// A call and a request still there at lineClose: the request completes
// once with a failure, the call is gone, and after the next open the
// telephone's call on that reference is announced anew.
TEST_F(LinkedLine, CloseSettlesRequestsAndCalls)
{
    ASSERT_EQ(open(), 0);
    tell({"CAL1OAD0815"});
    const HDRVCALL offered = tapi().announcedCall(1);
    ASSERT_EQ(line_->TSPI_lineAnswer(31, offered, nullptr, 0), 31);  // never answered
    ASSERT_EQ(line_->TSPI_lineClose(hdLine_), 0);
    EXPECT_EQ(tapi().completionsOf(31), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
    DWORD state = 0;
    EXPECT_EQ(callState(offered, state), LINEERR_INVALCALLHANDLE);

    ASSERT_EQ(open(reinterpret_cast<HTAPILINE>(0x4002)), 0);
    tell({"CAL1OAD0815"});
    const HDRVCALL again = tapi().waitForAnnounced(2);
    ASSERT_NE(again, HDRVCALL{});
    EXPECT_EQ(callState(again, state), 0);
    EXPECT_EQ(state, DWORD{LINECALLSTATE_OFFERING});
    EXPECT_EQ(tapi().completionsOf(31).size(), 1u);
}

// lineMakeCall behind a call in dial tone: the release and its wait are the
// writer's; TAPI closes the new call meanwhile, and the telephone's answers
// after that never reach the closed call.
TEST_F(LinkedLine, CallClosedWhileMakeCallWaitsForTheReleaseIsNeverTouched)
{
    ASSERT_EQ(open(), 0);
    tell({"USE0"});
    ASSERT_NE(tapi().announcedCall(1), HDRVCALL{});
    setAnswer("AT$CAL123", {"USE1"});
    HDRVCALL made{};
    LONG result = 0;
    std::thread request([&] { result = makeCall(41, made, reinterpret_cast<HTAPICALL>(0x5001)); });
    ASSERT_TRUE(phone_->waitForCommands(4, 10s));   // ATI0, ATI0, AT$STA1, AT$REL0
    EXPECT_EQ(line_->TSPI_lineCloseCall(made), 0);  // while the release is awaited
    tell({"REL0CAU10"});
    request.join();
    ASSERT_TRUE(phone_->drain(10s));
    EXPECT_EQ(result, 41);
    EXPECT_EQ(tapi().completionsOf(41), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
}

// While the port's output never drains, every request returns its ID and
// every query its answer: nothing on TAPI's threads waits for the wire.
TEST_F(LinkedLine, RequestsAndQueriesNeverWaitForTheWire)
{
    ASSERT_EQ(open(), 0);
    tell({"CAL1", "SPS1", "CAL2"});
    const HDRVCALL connected = tapi().announcedCall(1);
    const HDRVCALL offered = tapi().announcedCall(2);
    phone_->holdWrites();
    ASSERT_EQ(line_->TSPI_lineAnswer(51, offered, nullptr, 0), 51);
    ASSERT_TRUE(phone_->waitForHeldWrite(10s));

    std::atomic<bool> done{false};
    std::thread tapiThread([&] {
        HDRVCALL made{};
        EXPECT_EQ(makeCall(52, made, reinterpret_cast<HTAPICALL>(0x5002)), 52);
        EXPECT_EQ(line_->TSPI_lineDrop(53, connected, nullptr, 0), 53);
        EXPECT_EQ(line_->TSPI_lineCloseCall(made), 0);
        DWORD state = 0;
        EXPECT_EQ(callState(offered, state), 0);
        LINEDEVSTATUS status{};
        status.dwTotalSize = sizeof status;
        EXPECT_EQ(line_->TSPI_lineGetLineDevStatus(hdLine_, &status), 0);
        done = true;
    });
    const bool finished = becomesTrue(done, 20s);
    phone_->releaseWrites();
    tapiThread.join();
    EXPECT_TRUE(finished);
}

}  // namespace

namespace {

// A connected call numbered 0 exists when the telephone refuses the
// consultation call or the new call: the refusal fails the request that
// waits, not call 0, and a retry is then named by the telephone as usual.
TEST_F(LinkedLine, RefusalOfAWaitingCallFailsItsRequestAlsoBesideCallZero)
{
    ASSERT_EQ(open(), 0);
    tell({"CAL0", "SPS0"});
    const HDRVCALL zero = tapi().announcedCall(1);
    setAnswer("AT$CON", {"REJ001CON"});
    HDRVCALL consult{};
    ASSERT_EQ(line_->TSPI_lineSetupTransfer(61, zero, reinterpret_cast<HTAPICALL>(0x5061), &consult,
                                            nullptr),
              61);
    LONG result = 0;
    ASSERT_TRUE(tapi().waitForCompletion(61, result));
    EXPECT_EQ(result, LINEERR_OPERATIONFAILED);

    setAnswer("AT$CON123", {"REJ001CON"});
    HDRVCALL refused{};
    ASSERT_EQ(makeCall(62, refused, reinterpret_cast<HTAPICALL>(0x5062)), 62);
    ASSERT_TRUE(tapi().waitForCompletion(62, result));
    EXPECT_EQ(result, LINEERR_OPERATIONFAILED);

    setAnswer("AT$CON123", {"USE1"});
    HDRVCALL retried{};
    ASSERT_EQ(makeCall(63, retried, reinterpret_cast<HTAPICALL>(0x5063)), 63);
    ASSERT_TRUE(tapi().waitForCompletion(63, result));
    EXPECT_EQ(result, 0);
    DWORD state = 0;
    EXPECT_EQ(callState(zero, state), 0);
    EXPECT_EQ(tapi().completionsOf(61).size() + tapi().completionsOf(62).size(), 2u);
}

}  // namespace

namespace {

// TAPI closes a call the telephone still has, as soon as its request
// completes and before the rest of the telephone's report has been handled:
// the line releases it, and what the telephone still says of it until it is
// idle belongs to no call — it never shows up as a new call. A call offered
// afterwards under the same reference is new.
TEST_F(LinkedLine, ClosedCallNeverComesBackAsANewCall)
{
    ASSERT_EQ(open(), 0);
    setAnswer("AT$CAL123", {"USE1", "INF1DAD123"});
    HDRVCALL made{};
    std::atomic<bool> closed{false};
    tapi().setHook([&](const TapiRecord& r) {
        if (r.completion && r.requestID == 71 && r.result == 0)
            closed = line_->TSPI_lineCloseCall(made) == 0;
    });
    ASSERT_EQ(makeCall(71, made, reinterpret_cast<HTAPICALL>(0x5071)), 71);
    ASSERT_TRUE(becomesTrue(closed, 10s));
    // The release goes out while the telephone still has the call; its
    // answer follows it.
    const auto released = [this] {
        const std::vector<std::string> written = phone_->commands();
        return std::find(written.begin(), written.end(), "AT$REL1") != written.end();
    };
    for (int i = 0; i < 500 && !released(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(released());
    tell({"ACK1REL", "REL1CAU0F"});
    tapi().setHook(nullptr);
    EXPECT_EQ(count(tapi().records(), LINE_NEWCALL, HTAPICALL{}), 0u);

    tell({"CAL1OAD0815"});
    EXPECT_EQ(count(tapi().records(), LINE_NEWCALL, HTAPICALL{}), 1u);
}

// TAPI closes a call while the messages of one telephone report are being
// delivered: once TSPI_lineCloseCall has returned, no message for the call
// follows. A close from inside the callback itself still works.
TEST_F(LinkedLine, NoMessageForACallAfterItsCloseReturned)
{
    ASSERT_EQ(open(), 0);
    tell({"CAL1OAD0815"});
    const HDRVCALL hdCall = tapi().announcedCall(1);
    const HTAPICALL htCall = TapiRecorder::tapiHandle(1);

    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    std::size_t recordsAtClose = 0;
    std::thread closer;
    tapi().setHook([&](const TapiRecord& r) {
        if (r.completion || r.message != LINE_CALLSTATE || r.htCall != htCall ||
            r.param1 != LINECALLSTATE_CONNECTED || closer.joinable())
            return;
        closer = std::thread([&] {
            EXPECT_EQ(line_->TSPI_lineCloseCall(hdCall), 0);
            std::lock_guard<std::mutex> lock(mutex);
            recordsAtClose = tapi().records().size();
            closed = true;
            changed.notify_all();
        });
        // Give the close every chance to overtake the rest of the report.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, 500ms, [&] { return closed; });
    });
    tell({"SPS1OAD4711$OPNMeier"});  // connected, with the connected party
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return closed; }));
    lock.unlock();
    closer.join();
    tapi().setHook(nullptr);
    const auto records = tapi().records();
    for (std::size_t i = recordsAtClose; i < records.size(); ++i)
        EXPECT_NE(records[i].htCall, htCall) << "message " << records[i].message;
}

TEST_F(LinkedLine, CallClosedFromInsideItsOwnMessage)
{
    ASSERT_EQ(open(), 0);
    tell({"CAL1OAD0815"});
    const HDRVCALL hdCall = tapi().announcedCall(1);
    std::atomic<LONG> result{1};
    tapi().setHook([&](const TapiRecord& r) {
        if (!r.completion && r.message == LINE_CALLSTATE && result.load() == 1)
            result = line_->TSPI_lineCloseCall(hdCall);
    });
    tell({"SPS1OAD4711$OPNMeier"});
    tapi().setHook(nullptr);
    EXPECT_EQ(result.load(), 0);
}

}  // namespace

namespace {

// The provider shuts down with a request outstanding and a call up: the
// request completes once with a failure and the call is gone.
TEST_F(LinkedLine, ShutdownSettlesRequestsAndCalls)
{
    ASSERT_EQ(open(), 0);
    tell({"CAL1OAD0815"});
    const HDRVCALL offered = tapi().announcedCall(1);
    ASSERT_EQ(line_->TSPI_lineAnswer(71, offered, nullptr, 0), 71);
    line_->shutdownLink();
    EXPECT_EQ(tapi().completionsOf(71), (std::vector<LONG>{LINEERR_OPERATIONFAILED}));
    DWORD state = 0;
    EXPECT_EQ(callState(offered, state), LINEERR_INVALCALLHANDLE);
    line_->shutdownLink();
    EXPECT_EQ(tapi().completionsOf(71).size(), 1u);
}

}  // namespace

namespace {

std::vector<TapiRecord> messagesAndCompletions(std::vector<TapiRecord> records)
{
    std::vector<TapiRecord> kept;
    for (const TapiRecord& r : records) {
        if (r.completion || r.message == LINE_CALLSTATE || r.message == LINE_LINEDEVSTATE)
            kept.push_back(r);
    }
    return kept;
}

// The telephone is unplugged in the middle of a connected call while a
// request waits: the request fails once, each call goes DISCONNECTED
// (UNAVAIL) and IDLE, the line goes out of service and takes no new request,
// while the queries still answer; lineClose and lineOpen bring it back.
TEST_F(LinkedLine, LostTelephoneIsToldToTapiAndSettled)
{
    ASSERT_EQ(open(), 0);
    tell({"CAL1", "SPS1", "CAL2"});
    const HDRVCALL connected = tapi().announcedCall(1);
    const HDRVCALL offered = tapi().announcedCall(2);
    ASSERT_EQ(line_->TSPI_lineAnswer(81, offered, nullptr, 0), 81);
    ASSERT_EQ(line_->TSPI_lineSetStatusMessages(
                  hdLine_, LINEDEVSTATE_OUTOFSERVICE | LINEDEVSTATE_DISCONNECTED, 0),
              0);
    tapi().take();

    device_->onConnectionLost(PortLoss::HungUp);  // as the reader thread reports a hang-up
    ASSERT_TRUE(phone_->drain(10s));
    const auto records = messagesAndCompletions(tapi().take());
    ASSERT_EQ(records.size(), 7u);
    EXPECT_TRUE(records[0].completion);
    EXPECT_EQ(records[0].requestID, 81u);
    EXPECT_EQ(records[0].result, LINEERR_OPERATIONFAILED);
    for (std::size_t call = 0; call < 2; ++call) {
        const TapiRecord& disconnected = records[1 + 2 * call];
        EXPECT_EQ(disconnected.param1, DWORD_PTR{LINECALLSTATE_DISCONNECTED});
        EXPECT_EQ(disconnected.param2, DWORD_PTR{LINEDISCONNECTMODE_UNAVAIL});
        EXPECT_EQ(records[2 + 2 * call].param1, DWORD_PTR{LINECALLSTATE_IDLE});
        EXPECT_EQ(records[2 + 2 * call].htCall, disconnected.htCall);
    }
    EXPECT_EQ(records[5].param1, DWORD_PTR{LINEDEVSTATE_OUTOFSERVICE});
    EXPECT_EQ(records[6].param1, DWORD_PTR{LINEDEVSTATE_DISCONNECTED});

    LINEDEVSTATUS status{};
    status.dwTotalSize = sizeof status;
    ASSERT_EQ(line_->TSPI_lineGetLineDevStatus(hdLine_, &status), 0);
    EXPECT_EQ(status.dwDevStatusFlags &
                  (LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE),
              0u);
    HDRVCALL refused{};
    EXPECT_EQ(makeCall(82, refused, reinterpret_cast<HTAPICALL>(0x5082)), LINEERR_OPERATIONFAILED);
    DWORD state = 0;
    EXPECT_EQ(callState(connected, state), 0);
    EXPECT_EQ(state, DWORD{LINECALLSTATE_IDLE});

    EXPECT_EQ(line_->TSPI_lineCloseCall(connected), 0);
    EXPECT_EQ(line_->TSPI_lineCloseCall(offered), 0);
    ASSERT_EQ(line_->TSPI_lineClose(hdLine_), 0);
    EXPECT_TRUE(tapi().completionsOf(81).empty());  // its one completion came above
    ASSERT_EQ(open(), 0);
    ASSERT_EQ(line_->TSPI_lineGetLineDevStatus(hdLine_, &status), 0);
    EXPECT_EQ(status.dwDevStatusFlags &
                  (LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE),
              DWORD{LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE});
}

}  // namespace

namespace {

// Whether `text` is among the commands the telephone got, within `limit`.
bool written(FakeTelephone& phone, const std::string& text, std::chrono::milliseconds limit)
{
    const auto giveUp = Clock::now() + limit;
    for (;;) {
        const std::vector<std::string> commands = phone.commands();
        if (std::find(commands.begin(), commands.end(), text) != commands.end())
            return true;
        if (Clock::now() >= giveUp)
            return false;
        std::this_thread::sleep_for(5ms);
    }
}

// TAPI closes the line from inside a call-state message (on the link's
// parser thread) while the writer waits at the gate with the refusal of a
// command it could not write. The close returns at once: it waits for no
// thread, the writer gives up its wait, and the refused request completes
// once all the same.
TEST_F(LinkedLine, CloseInsideAMessageDoesNotWaitForTheWriterAtTheGate)
{
    ASSERT_EQ(open(), 0);
    std::atomic<bool> entered{false};
    std::atomic<bool> closed{false};
    tapi().setHook([&](const TapiRecord& r) {
        if (r.completion || r.message != LINE_CALLSTATE || entered.exchange(true))
            return;
        phone_->failWrites = true;
        const HDRVCALL offered = tapi().announcedCall(1);
        EXPECT_EQ(line_->TSPI_lineAnswer(91, offered, nullptr, 0), 91);
        // The writer's quiet wait, its failed write, and its way to the gate.
        std::this_thread::sleep_for(400ms);
        closed = line_->TSPI_lineClose(hdLine_) == 0;
    });
    phone_->sendLine("CAL1OAD0815");
    ASSERT_TRUE(becomesTrue(closed, 10s));
    tapi().setHook(nullptr);
    LONG result = 0;
    EXPECT_TRUE(tapi().waitForCompletion(91, result));
    EXPECT_EQ(result, LINEERR_OPERATIONFAILED);
    EXPECT_EQ(tapi().completionsOf(91).size(), 1u);
}

// TAPI closes the line from inside a completion on the link's writer thread
// while the parser waits at the gate with a new call: the close returns at
// once, and nothing of the new call reaches TAPI after it.
TEST_F(LinkedLine, CloseInsideACompletionDoesNotWaitForTheParserAtTheGate)
{
    ASSERT_EQ(open(), 0);
    tell({"CAL1OAD0815", "SPS1OAD0815"});
    const HDRVCALL connected = tapi().waitForAnnounced(1);
    ASSERT_NE(connected, HDRVCALL{});
    std::atomic<bool> closed{false};
    std::atomic<std::size_t> recordsAtClose{0};
    tapi().setHook([&](const TapiRecord& r) {
        if (!r.completion || r.requestID != 92)
            return;
        phone_->sendLine("CAL2OAD4711");  // the parser comes to the gate with it
        std::this_thread::sleep_for(300ms);
        closed = line_->TSPI_lineClose(hdLine_) == 0;
        recordsAtClose = tapi().records().size();
    });
    phone_->failWrites = true;
    ASSERT_EQ(line_->TSPI_lineDial(92, connected, u"5", 0), 92);
    ASSERT_TRUE(becomesTrue(closed, 10s));
    tapi().setHook(nullptr);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(tapi().records().size(), recordsAtClose.load());
    EXPECT_EQ(tapi().announcedCount(), 1u);
}

// The telephone stops answering after the line opened: a request that waits
// for it fails on its time limit, once, with one diagnostic; the line stays
// open. TAPI's close of the made call writes nothing (the telephone never
// named it), and a late "USE" for it is released.
TEST_F(LinkedLine, RequestTheTelephoneNeverAnswersFailsOnItsTimeLimit)
{
    DiagnosticsRecorder diagnostics;
    line_->setValueName("Line0");
    line_->setRequestAnswerLimit(1s);
    ASSERT_EQ(open(), 0);
    HDRVCALL made{};
    ASSERT_EQ(makeCall(95, made, reinterpret_cast<HTAPICALL>(0x5095)), 95);
    LONG result = 0;
    ASSERT_TRUE(tapi().waitForCompletion(95, result, 10s));
    EXPECT_EQ(result, LINEERR_OPERATIONFAILED);
    // The diagnostic is reported just after the completion reached TAPI.
    std::vector<std::string> texts;
    for (const auto until = std::chrono::steady_clock::now() + 5s;
         texts.empty() && std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(10ms)) {
        for (const Diagnostic& d : diagnostics.reports()) {
            if (d.event == DiagnosticEvent::RequestUnanswered)
                texts.push_back(d.text);
        }
    }
    EXPECT_EQ(texts, std::vector<std::string>{
                         "Line0 (COM1): the telephone did not answer lineMakeCall within 1 s"});

    ASSERT_TRUE(device_->flushCommands(10s));
    const std::size_t before = phone_->commands().size();
    EXPECT_EQ(line_->TSPI_lineCloseCall(made), 0);
    ASSERT_TRUE(device_->flushCommands(10s));
    EXPECT_EQ(phone_->commands().size(), before);

    tell({"USE0"});
    EXPECT_TRUE(written(*phone_, "AT$REL0", 5s));
    EXPECT_EQ(tapi().announcedCount(), 0u);
    EXPECT_EQ(tapi().completionsOf(95).size(), 1u);

    // Still open: the next call is the telephone's as before.
    tell({"REL0", "CAL1OAD0815"});
    EXPECT_NE(tapi().waitForAnnounced(1), HDRVCALL{});
}

}  // namespace
