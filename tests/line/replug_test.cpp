// A telephone unplugged and plugged in again, end to end: the native product
// library driven through its exports, the telephone simulator on a
// pseudo-terminal behind the prefix's dosdevices/com1. Unplugging closes the
// simulator's side (the provider's tty hangs up); plugging in makes a new
// pseudo-terminal and points com1 at it.
#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/line/library_desk.h"
#include "tests/line/tapi_recorder.h"
#include "tools/simulator/phone_simulator.h"

using namespace linetest;
using namespace std::chrono_literals;

namespace {

// The high word is the major and the low word the minor version, so this is 2.0. The same value
// goes to providerInit, lineOpen and providerShutdown.
constexpr DWORD kVersion = 0x00020000;
// A made-up handle that only has to be recognisable; nothing here dereferences it. The call
// handles from the recorder start at 0x7001, so the two cannot be confused.
const HTAPILINE kTapiLine = reinterpret_cast<HTAPILINE>(0x4001);
// What a call logger asks to be told of the line.
constexpr DWORD kLineStates = LINEDEVSTATE_RINGING | LINEDEVSTATE_NUMCALLS |
                              LINEDEVSTATE_CONNECTED | LINEDEVSTATE_DISCONNECTED |
                              LINEDEVSTATE_INSERVICE | LINEDEVSTATE_OUTOFSERVICE;
// Two separate bits: a working line must show both, so tests compare the masked flags with the
// whole value, and a lost line must show neither, so they compare with 0.
constexpr DWORD kInService = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;

TapiRecorder& tapi()
{
    return TapiRecorder::instance();
}

// Entries of a /proc/self directory: the process's threads or descriptors.
std::size_t entriesOf(const char* directory)
{
    // The count includes "." and "..", and for the descriptor directory also the one opendir holds
    // itself. These extras are the same in every count, so only a comparison of two counts means
    // anything. A directory that cannot be opened counts as 0.
    std::size_t count = 0;
    if (DIR* dir = opendir(directory)) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

// Polls `holds` until it is true, at most `limit`.
template <class Predicate>
bool eventually(Predicate holds, std::chrono::milliseconds limit = 10s)
{
    // The condition is tested before the clock, so one that already holds returns without
    // sleeping. The limit is looked at only between polls, so a slow predicate can run past it.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

bool sawLineDevState(const std::vector<TapiRecord>& records, DWORD state, std::size_t from = 0)
{
    // Compares the whole of param1, not a bit in it, so a message that combined two states would
    // match neither. An index for `from` stays meaningful only while records are appended, not
    // after take() or reset().
    for (std::size_t i = from; i < records.size(); ++i) {
        if (!records[i].completion && records[i].message == LINE_LINEDEVSTATE &&
            records[i].param1 == state)
            return true;
    }
    return false;
}

class Replug : public ::testing::Test {
protected:
    void SetUp() override
    {
        zk2::sim::SimulatorOptions options;
        options.pacing = false;
        options.answerDelay = 1ms;
        ASSERT_NO_FATAL_FAILURE(desk_.start(options, "\"Trace\"=dword:00000001\r\n"));
    }

    void openLine()
    {
        const std::size_t before = sim_->commandCount();
        ASSERT_EQ(t_.lineOpen(0, kTapiLine, &hdLine_, kVersion, &TapiRecorder::lineEvent), 0);
        ASSERT_EQ(t_.lineSetStatusMessages(hdLine_, kLineStates, 0), 0);
        ASSERT_TRUE(sim_->waitForCommandFrom(before, "AT$STA1", 2s));
        ASSERT_TRUE(sim_->waitForOutputDrained(2s));
    }

    DWORD statusFlags()
    {
        LINEDEVSTATUS status{};
        status.dwTotalSize = sizeof status;
        EXPECT_EQ(t_.lineGetLineDevStatus(hdLine_, &status), 0);
        return status.dwDevStatusFlags;
    }

    // Waits until TAPI has been told the state since record `from`.
    bool told(DWORD state, std::size_t from = 0)
    {
        // The predicate runs with the recorder's mutex held, so it may look only at the records it
        // is given; calling tapi().records() inside it would deadlock.
        return tapi().waitFor([&](const std::vector<TapiRecord>& records) {
            return sawLineDevState(records, state, from);
        });
    }

    // An incoming call, answered; its hdCall. It is the n-th announced call.
    HDRVCALL answeredCall(std::size_t n, DRV_REQUESTID requestID)
    {
        EXPECT_GE(sim_->ring("0815", "Meier"), 0);
        const HDRVCALL hdCall = tapi().waitForAnnounced(n);
        EXPECT_EQ(t_.lineAnswer(requestID, hdCall, nullptr, 0), LONG(requestID));
        LONG result = 1;
        EXPECT_TRUE(tapi().waitForCompletion(requestID, result));
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(tapi().waitFor([&](const std::vector<TapiRecord>& records) {
            return lastStateOf(records, TapiRecorder::tapiHandle(n)) == LINECALLSTATE_CONNECTED;
        }));
        return hdCall;
    }

    std::string trace() const
    {
        // A missing file reads as an empty string, so a search in it simply finds nothing.
        std::ifstream file(prefix_ + "/drive_c/TSPITrace.dat", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    void plugIn()
    {
        std::string error;
        ASSERT_TRUE(sim_->plugIn(&error)) << error;
    }

    LibraryDesk desk_;
    Tspi& t_ = desk_.tspi;
    std::unique_ptr<zk2::sim::PhoneSimulator>& sim_ = desk_.sim;
    const std::string& prefix_ = desk_.prefix;
    HDRVLINE& hdLine_ = desk_.line;
};

}  // namespace

TEST_F(Replug, UnpluggedDuringACallTellsTapiAndPluggedInComesBackByItself)
{
    ASSERT_NO_FATAL_FAILURE(openLine());
    const HDRVCALL hdCall = answeredCall(1, 11);
    // The digits are written but the telephone never answers them.
    sim_->setSilent(true);
    const auto digit = wide(L"5");
    ASSERT_EQ(t_.lineDial(12, hdCall, digit.c_str(), 0), 12);
    ASSERT_TRUE(sim_->waitForCommand("AT$CAL5", 2s));
    const std::size_t before = tapi().records().size();

    ASSERT_TRUE(sim_->unplug());
    ASSERT_TRUE(told(LINEDEVSTATE_DISCONNECTED, before));
    const auto records = tapi().records();
    const std::vector<TapiRecord> loss(records.begin() + static_cast<std::ptrdiff_t>(before),
                                       records.end());
    EXPECT_EQ(describe(loss), "COMPLETE(12,0x80000048) CALLSTATE(0x4000) CALLSTATE(0x1) "
                              "LINEDEVSTATE(0x80,0,0) LINEDEVSTATE(0x8,0,0)");
    ASSERT_EQ(loss.size(), 5u);
    EXPECT_EQ(loss[1].htCall, TapiRecorder::tapiHandle(1));
    EXPECT_EQ(loss[1].param2, DWORD_PTR{LINEDISCONNECTMODE_UNAVAIL});
    EXPECT_EQ(tapi().completionsOf(12).size(), 1u);
    EXPECT_EQ(statusFlags() & kInService, 0u);

    // New requests fail at once; queries answer.
    HDRVCALL made{};
    const auto digits = wide(L"200");
    EXPECT_EQ(t_.lineMakeCall(13, hdLine_, reinterpret_cast<HTAPICALL>(0x9001), &made,
                              digits.c_str(), 0, nullptr),
              LINEERR_OPERATIONFAILED);
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    EXPECT_EQ(t_.lineGetCallStatus(hdCall, &status), 0);
    EXPECT_EQ(status.dwCallState, DWORD{LINECALLSTATE_IDLE});
    EXPECT_EQ(t_.lineCloseCall(hdCall), 0);

    // Plugged in again: the open sequence runs on the new tty and the line is
    // back without lineClose and lineOpen.
    sim_->setSilent(false);
    const std::size_t commands = sim_->commandCount();
    const std::size_t pluggedAt = tapi().records().size();
    ASSERT_NO_FATAL_FAILURE(plugIn());
    ASSERT_TRUE(told(LINEDEVSTATE_INSERVICE, pluggedAt));
    EXPECT_TRUE(sawLineDevState(tapi().records(), LINEDEVSTATE_CONNECTED, pluggedAt));
    EXPECT_TRUE(sim_->waitForCommandFrom(commands, "ATI0", 1s));
    EXPECT_TRUE(sim_->waitForCommandFrom(commands, "AT$STA1", 1s));
    EXPECT_EQ(statusFlags() & kInService, kInService);

    // The telephone's next call is a new call.
    ASSERT_TRUE(sim_->waitForOutputDrained(2s));
    EXPECT_GE(sim_->ring("0816"), 0);
    const HDRVCALL next = tapi().waitForAnnounced(2);
    EXPECT_NE(next, HDRVCALL{});
    EXPECT_EQ(tapi().announcedCount(), 2u);

    const std::string file = trace();
    EXPECT_NE(file.find("L: COM1 lost: "), std::string::npos) << file;
    EXPECT_NE(file.find("L: COM1 back"), std::string::npos) << file;
}

TEST_F(Replug, LineCloseDuringTheOutageEndsTheAttempts)
{
    ASSERT_NO_FATAL_FAILURE(openLine());
    ASSERT_TRUE(sim_->unplug());
    ASSERT_TRUE(told(LINEDEVSTATE_OUTOFSERVICE));
    // Let one attempt fail first, on a tty that is still gone.
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(t_.lineClose(hdLine_), 0);
    hdLine_ = {};
    const std::size_t commands = sim_->commandCount();
    ASSERT_NO_FATAL_FAILURE(plugIn());
    EXPECT_FALSE(sim_->waitForCommandFrom(commands, "ATI0", 2500ms));
    EXPECT_FALSE(sawLineDevState(tapi().records(), LINEDEVSTATE_INSERVICE));

    // The line opens again as any other.
    ASSERT_NO_FATAL_FAILURE(openLine());
    EXPECT_EQ(statusFlags() & kInService, kInService);
}

TEST_F(Replug, FlappingEndsInAWorkingLineWithNothingLeftBehind)
{
    const std::size_t threads = entriesOf("/proc/self/task");
    const std::size_t descriptors = entriesOf("/proc/self/fd");
    ASSERT_NO_FATAL_FAILURE(openLine());
    for (int cycle = 0; cycle < 10; ++cycle) {
        ASSERT_TRUE(sim_->unplug());
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 40 * (cycle % 3)));
        ASSERT_NO_FATAL_FAILURE(plugIn());
        std::this_thread::sleep_for(std::chrono::milliseconds(30 * (cycle % 4)));
    }
    ASSERT_TRUE(told(LINEDEVSTATE_OUTOFSERVICE));
    // In service in the end, and the telephone's calls reach TAPI.
    ASSERT_TRUE(eventually([&] { return (statusFlags() & kInService) == kInService; }));
    ASSERT_TRUE(eventually([&] { return sim_->statusOn(); }));
    ASSERT_TRUE(sim_->waitForOutputDrained(2s));
    EXPECT_GE(sim_->ring("0817"), 0);
    EXPECT_NE(tapi().waitForAnnounced(1), HDRVCALL{});

    EXPECT_EQ(t_.lineClose(hdLine_), 0);
    hdLine_ = {};
    // The simulator keeps as many descriptors for its new tty as it had for
    // the first.
    EXPECT_EQ(entriesOf("/proc/self/task"), threads);
    EXPECT_EQ(entriesOf("/proc/self/fd"), descriptors);
}
