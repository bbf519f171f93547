// Concurrency stress: several TAPI threads make, answer, drop and close calls
// on three lines, open and close a fourth line again and again, and query
// every line and call, while the telephones ring, hang up and flood their
// lines with messages. Run under ThreadSanitizer this shows the provider's
// locks cover every path; in every build it shows there is no deadlock (the
// watchdog ends the program instead of hanging the run) and that every
// request the provider accepted completed exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/stress/process_census.h"
#include "tests/stress/provider_session.h"
#include "tests/stress/request_ledger.h"
#include "tests/stress/service_recorder.h"
#include "tests/stress/watchdog.h"

using namespace std::chrono_literals;
using stress::ProviderSession;

namespace {

constexpr std::size_t kCallLines = 3;   // lines 0..2 carry calls
constexpr std::size_t kCycledLine = 3;  // opened and closed again and again
constexpr int kOutgoingRounds = 6;
constexpr int kRings = 8;
constexpr int kOpenCycles = 6;
constexpr std::chrono::milliseconds kLimit = 10s;
constexpr std::chrono::milliseconds kQuietPause = 200ms;
// How long an application waits for an answer before it moves on (and in
// the end closes the call, which completes whatever is still pending).
constexpr std::chrono::milliseconds kRequestWait = 3s;
const DWORD kVersion = ProviderSession::kVersion;

stress::ServiceRecorder& tapi()
{
    return stress::ServiceRecorder::instance();
}

// The calls TAPI may still name. Queries hold the registry shared while
// they use a call; closing one first takes it out exclusively, as the
// telephony service never passes a handle it has closed, and then closes it
// without holding the registry: the close may write to the telephone and
// report completions, which the queries need not wait for.
class LiveCalls {
public:
    void add(HDRVCALL hdCall)
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        calls_.push_back(hdCall);
    }
    template <class Use>
    void forEach(Use use) const
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        for (HDRVCALL hdCall : calls_)
            use(hdCall);
    }
    LONG close(const ProviderExports& tspi, HDRVCALL hdCall)
    {
        {
            std::unique_lock<std::shared_mutex> lock(mutex_);
            calls_.erase(std::find(calls_.begin(), calls_.end(), hdCall));
        }
        return tspi.lineCloseCall(hdCall);
    }

private:
    mutable std::shared_mutex mutex_;
    std::vector<HDRVCALL> calls_;
};

class ConcurrencyStress : public ::testing::Test {
protected:
    void SetUp() override
    {
        tapi().reset();
        std::string error;
        ASSERT_TRUE(session_.start(error)) << error;
        baseline_ = stress::ProcessCensus::now();
        for (std::size_t line = 0; line < kCallLines; ++line)
            ASSERT_TRUE(session_.openReporting(line, kLimit)) << "line " << line;
    }

    LONG issue(DRV_REQUESTID id, LONG result) { return ledger_.note(id, result); }

    // TAPI's application on the line: calls out, waits for the far end,
    // hangs up and closes the call, round after round.
    void callOut(std::size_t line)
    {
        for (int round = 0; round < kOutgoingRounds; ++round) {
            const HTAPICALL htCall = tapi().newOwnCallHandle();
            HDRVCALL hdCall{};
            const DRV_REQUESTID id = session_.nextRequestID();
            if (issue(id, session_.makeCall(line, "20" + std::to_string(round), htCall, hdCall,
                                            id)) != LONG(id))
                continue;
            live_.add(hdCall);
            if (tapi().waitForCompletion(id, kRequestWait) == 0)
                tapi().waitForState(htCall, LINECALLSTATE_CONNECTED | LINECALLSTATE_IDLE,
                                    kRequestWait);
            const DRV_REQUESTID dropID = session_.nextRequestID();
            if (issue(dropID, session_.drop(hdCall, dropID)) == LONG(dropID))
                tapi().waitForCompletion(dropID, kRequestWait);
            tapi().waitForState(htCall, LINECALLSTATE_IDLE, kRequestWait);
            live_.close(session_.tspi(), hdCall);
        }
    }

    // TAPI's application answers each call the line announces, and closes it
    // once the caller has hung up (or a limit has passed).
    void answerIncoming(std::size_t line, const std::atomic<bool>& ringing)
    {
        for (std::size_t n = 1;; ++n) {
            std::optional<stress::AnnouncedCall> call;
            while (!(call = tapi().waitForAnnounced(ProviderSession::tapiLine(line), n, 200ms))) {
                if (!ringing.load())
                    return;
            }
            live_.add(call->hdCall);
            const DRV_REQUESTID id = session_.nextRequestID();
            if (issue(id, session_.answer(call->hdCall, id)) == LONG(id))
                tapi().waitForCompletion(id, kRequestWait);
            tapi().waitForState(call->htCall, LINECALLSTATE_IDLE, kRequestWait);
            live_.close(session_.tspi(), call->hdCall);
            answered_[line] = n;
        }
    }

    // The person at the telephone and the network: calls that ring and are
    // hung up again soon, bursts of information for the calls, and noise.
    // Each burst is followed by a pause longer than the quiet period the
    // provider waits for before it writes a command, as a real telephone
    // falls silent between its reports; without one every command would
    // wait for the quiet rule's upper limit.
    void ringAndFlood(std::size_t line)
    {
        zk2::sim::PhoneSimulator& phone = session_.phone(line);
        for (int ring = 0; ring < kRings; ++ring) {
            const int reference = phone.ring("08" + std::to_string(ring), "Meier");
            std::this_thread::sleep_for(20ms);
            if (reference >= 0) {
                for (int i = 0; i < 20; ++i)
                    phone.sendLine("INF" + std::to_string(reference) + "DAD" + std::to_string(i));
            }
            phone.sendGarbage(200, static_cast<std::uint32_t>(ring + 1));
            phone.sendLine("");
            std::this_thread::sleep_for(kQuietPause);
            if (reference >= 0)
                phone.hangup(reference);
            std::this_thread::sleep_for(kQuietPause);
        }
    }

    // The cycled line opens, hears a burst from its telephone and closes
    // while the burst is still being read.
    void cycleOpenClose()
    {
        zk2::sim::PhoneSimulator& phone = session_.phone(kCycledLine);
        std::string burst;
        for (int i = 0; i < 100; ++i)
            burst += "INF" + std::to_string(i % 10) + "DAD" + std::to_string(i) + "\r\n";
        for (int cycle = 0; cycle < kOpenCycles; ++cycle) {
            EXPECT_EQ(session_.open(kCycledLine), 0) << "cycle " << cycle;
            phone.sendRaw(burst);
            EXPECT_EQ(session_.close(kCycledLine), 0) << "cycle " << cycle;
        }
    }

    // TAPI's queries of every line and every call TAPI may still name.
    void query(const std::atomic<bool>& running)
    {
        const ProviderExports& tspi = session_.tspi();
        alignas(8) unsigned char buffer[2048];
        while (running.load()) {
            for (std::size_t line = 0; line < session_.lineCount(); ++line) {
                auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer);
                caps->dwTotalSize = sizeof buffer;
                EXPECT_EQ(tspi.lineGetDevCaps(session_.deviceID(line), kVersion, 0, caps), 0);
                auto* addressCaps = reinterpret_cast<LINEADDRESSCAPS*>(buffer);
                addressCaps->dwTotalSize = sizeof buffer;
                EXPECT_EQ(
                    tspi.lineGetAddressCaps(session_.deviceID(line), 0, kVersion, 0, addressCaps),
                    0);
                LINEDEVSTATUS status{};
                status.dwTotalSize = sizeof status;
                // The cycled line may be closed at the moment: a refusal then.
                const LONG result = tspi.lineGetLineDevStatus(session_.hdLine(line), &status);
                EXPECT_TRUE(result == 0 ||
                            (line == kCycledLine && result == LINEERR_INVALLINEHANDLE))
                    << result;
            }
            live_.forEach([&](HDRVCALL hdCall) {
                auto* info = reinterpret_cast<LINECALLINFO*>(buffer);
                info->dwTotalSize = sizeof buffer;
                EXPECT_EQ(tspi.lineGetCallInfo(hdCall, info), 0);
                LINECALLSTATUS status{};
                status.dwTotalSize = sizeof status;
                EXPECT_EQ(tspi.lineGetCallStatus(hdCall, &status), 0);
            });
            std::this_thread::sleep_for(2ms);
        }
    }

    std::unique_ptr<stress::Watchdog> watchdog_ =
        std::make_unique<stress::Watchdog>("the concurrency stress", 150s);
    ProviderSession session_{kCallLines + 1};
    stress::ProcessCensus baseline_;
    stress::RequestLedger ledger_;
    LiveCalls live_;
    std::size_t answered_[kCallLines] = {};
};

TEST_F(ConcurrencyStress, EveryRequestCompletesOnceWhileTheTelephonesFloodTheLines)
{
    std::atomic<bool> ringing{true};
    std::atomic<bool> querying{true};
    std::vector<std::thread> telephones;
    std::vector<std::thread> applications;
    std::vector<std::thread> queries;
    for (std::size_t line = 0; line < kCallLines; ++line) {
        telephones.emplace_back([this, line] { ringAndFlood(line); });
        applications.emplace_back([this, line] { callOut(line); });
        applications.emplace_back([this, line, &ringing] { answerIncoming(line, ringing); });
    }
    applications.emplace_back([this] { cycleOpenClose(); });
    for (int i = 0; i < 2; ++i)
        queries.emplace_back([this, &querying] { query(querying); });

    for (std::thread& telephone : telephones)
        telephone.join();
    for (std::size_t line = 0; line < session_.lineCount(); ++line)
        EXPECT_TRUE(session_.phone(line).waitForOutputDrained(kLimit));
    ringing = false;
    for (std::thread& application : applications)
        application.join();
    querying = false;
    for (std::thread& query : queries)
        query.join();

    // Calls announced after their application stopped listening, as the
    // telephony service closes them before it closes the line.
    for (std::size_t line = 0; line < kCallLines; ++line) {
        const auto announced = tapi().announced(ProviderSession::tapiLine(line));
        for (std::size_t n = answered_[line]; n < announced.size(); ++n)
            EXPECT_EQ(session_.tspi().lineCloseCall(announced[n].hdCall), 0);
        EXPECT_EQ(session_.close(line), 0);
    }

    std::printf("%zu requests accepted, %zu of them succeeded\n", ledger_.accepted(),
                ledger_.succeeded(tapi()));
    EXPECT_EQ(ledger_.mismatches(tapi()), "");
    EXPECT_GT(ledger_.succeeded(tapi()), 0u) << "no request got through; the stress proves nothing";
    const stress::ProcessCensus after = stress::ProcessCensus::settlesTo(baseline_);
    EXPECT_EQ(after, baseline_) << "after: " << after.describe()
                                << ", before: " << baseline_.describe();
}

}  // namespace
