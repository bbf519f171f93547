// The link over a pseudo-terminal against the telephone simulator: the
// serial connection, its reader thread and the link together.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "link/at_phone_device.h"
#include "port/serial_connection.h"
#include "tests/link/link_fixtures.h"
#include "tools/simulator/phone_simulator.h"

using namespace linktest;
using K = PhoneEventKind;

namespace {

// Each test gets its own directory, simulator, recording line and device. The device holds a plain
// pointer to the line, so the line is declared before it and outlives it.
class SimulatorLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/zk2-link-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        prefix = pattern;
        std::filesystem::create_directories(prefix + "/dosdevices");
        ::setenv("ZK2_PREFIX", prefix.c_str(), 1);

        zk2::sim::SimulatorOptions options;
        // The simulator's link is named com1 under the test's own prefix, and the connection below
        // opens "COM1". The prefix goes into the environment before either of them is created.
        options.linkPath = prefix + "/dosdevices/com1";
        options.pacing = false;
        options.remoteAnswerDelay = 50ms;
        options.answerDelay = 20ms;  // as a serial line would take at least
        simulator = std::make_unique<zk2::sim::PhoneSimulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->start(&error)) << error;

        device = std::make_unique<AtPhoneDevice>(nullptr, &line);
        device->setConnection(new SerialConnection(nullptr, device.get(), "COM1", "9600", "None",
                                                   "8", "1", "Hardware"));
        device->setConferenceSuffix("3");
    }

    void TearDown() override
    {
        // The device goes first because its reader thread can still report to the line and read
        // from the simulator's terminal.
        device.reset();  // stops the reader thread
        simulator.reset();
        // With an error code the removal does not throw, so a leftover directory cannot fail a
        // test that has passed.
        std::error_code ignored;
        std::filesystem::remove_all(prefix, ignored);
    }

    // The line's lineOpen: the link opens its connection itself; the
    // telephone reports events once it has heard "AT$STA1".
    LONG openLine()
    {
        // A failed open is passed on unchanged and at once. After a successful one the wait
        // matters: a test that rang before the simulator had read the command could lose its
        // event.
        const LONG result = device->open();
        if (result == 0 && !simulator->waitForCommand("AT$STA1", 5s))
            return PHONEERR_OPERATIONFAILED;
        return result;
    }

    AtPhoneCall* testCall(int reference)
    {
        // The fixture owns the calls. Holding them by unique_ptr keeps the returned pointers valid
        // when the vector grows, and they live until after TearDown has destroyed the device.
        calls.push_back(std::make_unique<AtPhoneCall>(static_cast<DWORD>(reference)));
        line.adopt(calls.back().get());
        return calls.back().get();
    }

    bool reported(int reference, K kind) { return line.waitForReport(reference, kind, 5s); }

    std::string prefix;
    std::unique_ptr<zk2::sim::PhoneSimulator> simulator;
    RecordingLine line;
    std::unique_ptr<AtPhoneDevice> device;
    std::vector<std::unique_ptr<AtPhoneCall>> calls;
};

TEST_F(SimulatorLinkTest, OpenIdentifiesTheTelephoneAndCloseSwitchesReportsOff)
{
    ASSERT_EQ(openLine(), 0);
    // The count can be exact because openLine returns only after the last command of the open
    // sequence has arrived.
    EXPECT_EQ(simulator->commandCount(), 3u);  // "ATI0" twice, "AT$STA1"
    EXPECT_EQ(device->phoneVersion().substr(0, 3), "3.5");
    EXPECT_EQ(device->close(), 0);
    EXPECT_TRUE(simulator->waitForCommand("AT$STA0", 5s));
    EXPECT_TRUE(device->waitClosed(5s));
}

TEST_F(SimulatorLinkTest, SilentTelephoneFailsTheOpen)
{
    simulator->setSilent(true);
    const auto started = Clock::now();
    EXPECT_EQ(openLine(), PHONEERR_OPERATIONFAILED);
    EXPECT_LT(Clock::now() - started, 10s);
}

TEST_F(SimulatorLinkTest, PacedTelephoneAnswersTheStatusCheckInTime)
{
    // SetUp turns pacing off; here it is on, so a telephone that is slow to answer must not be
    // taken for a silent one.
    simulator->setPacing(true);
    EXPECT_EQ(openLine(), 0);
}

TEST_F(SimulatorLinkTest, IncomingCallAnswered)
{
    ASSERT_EQ(openLine(), 0);
    const int reference = simulator->ring("0815", "Meier");
    ASSERT_GE(reference, 0);
    ASSERT_TRUE(reported(reference, K::Offering));
    const auto offering = line.events().back();
    EXPECT_EQ(offering.callerID, "0815");
    EXPECT_EQ(offering.callerIDName, "Meier");

    // No testCall here: the line itself supplies the call object for a reference that the
    // telephone announced.
    EXPECT_EQ(device->answer(line.call(reference)), 0);
    EXPECT_TRUE(simulator->waitForCommand("AT$ANS" + std::to_string(reference), 5s));
    EXPECT_TRUE(reported(reference, K::AnswerDone));
    EXPECT_TRUE(reported(reference, K::Connected));

    simulator->hangup(reference, "0F");
    EXPECT_TRUE(reported(reference, K::DisconnectedNormal));
    EXPECT_TRUE(reported(reference, K::Idle));
    EXPECT_FALSE(device->referenceInUse(reference));
}

TEST_F(SimulatorLinkTest, OutgoingCallToBusyParty)
{
    simulator->setRemoteParty("200", zk2::sim::RemoteBehaviour::Busy);
    ASSERT_EQ(openLine(), 0);
    EXPECT_EQ(device->makeCall(testCall(0), "200"), 0);
    EXPECT_TRUE(simulator->waitForCommand("AT$CAL200", 5s));
    EXPECT_TRUE(reported(0, K::MakeCallDone));
    EXPECT_TRUE(reported(0, K::Ringback));
    EXPECT_TRUE(reported(0, K::DisconnectedBusy));
    EXPECT_TRUE(device->referenceInUse(0));  // until the release
    // The far end being busy does not free the reference. It takes the link's own release command,
    // unlike the remote hang-up of the answered call above, which leads to idle without a request.
    EXPECT_EQ(device->drop(line.call(0)), 0);
    EXPECT_TRUE(simulator->waitForCommand("AT$REL0", 5s));
    EXPECT_TRUE(reported(0, K::DropDone));
    EXPECT_TRUE(reported(0, K::Idle));
}

// Call, consultation call, and the two joined into a conference.
TEST_F(SimulatorLinkTest, ConsultationCallJoinedIntoConference)
{
    ASSERT_EQ(openLine(), 0);
    AtPhoneCall* first = testCall(0);
    EXPECT_EQ(device->makeCall(first, "100"), 0);
    ASSERT_TRUE(reported(0, K::Connected));

    AtPhoneCall* consultation = testCall(1);
    EXPECT_EQ(device->setupTransfer(first, consultation), 0);
    ASSERT_TRUE(reported(1, K::SetupTransferDone));
    // Setting up the transfer has put the first call on hold. The second number is dialled only
    // after that set-up has been reported done.
    EXPECT_EQ(line.callStateByRef(0), LINECALLSTATE_ONHOLDPENDTRANSFER);
    EXPECT_EQ(device->dial(consultation, "200"), 0);
    EXPECT_TRUE(reported(1, K::DialDone));
    ASSERT_TRUE(reported(1, K::Connected));

    EXPECT_EQ(device->completeTransferAsConference(first, consultation, testCall(9)), 0);
    // The conference is requested by dialling the suffix from SetUp: "3" gives "AT$CAL3".
    EXPECT_TRUE(simulator->waitForCommand("AT$CAL3", 5s));
    EXPECT_TRUE(reported(1, K::CompleteTransferDone));
    EXPECT_TRUE(reported(9, K::Connected));
    EXPECT_TRUE(reported(10, K::Connected));  // the held call, kept across the set-up
    EXPECT_TRUE(device->conferenceActive());
    EXPECT_TRUE(simulator->conference().active);
}

TEST_F(SimulatorLinkTest, FirmwareWithoutConferencesRefusesConferenceRequests)
{
    // The firmware is set before the open, since the link learns the version from the
    // identification during the open.
    simulator->setFirmware("3.2");
    ASSERT_EQ(openLine(), 0);
    EXPECT_EQ(device->phoneVersion().substr(0, 3), "3.2");
    EXPECT_EQ(device->completeTransferAsConference(testCall(0), testCall(1), testCall(9)),
              PHONEERR_OPERATIONUNAVAIL);
}

TEST_F(SimulatorLinkTest, MisbehavingTelephoneIsSurvived)
{
    ASSERT_EQ(openLine(), 0);
    simulator->sendGarbage(4096, 7);
    // The length is explicit because the literal holds a NUL, at which a plain C string would end:
    // CR, LF, C, A, NUL and L make 6. The leading CR LF ends the garbage before it. With the next
    // send the line reads "CAL5OAD12" with a NUL inside, and call 5 is still expected to be
    // offered.
    simulator->sendRaw(std::string("\r\nCA\0L", 6));
    simulator->sendRaw("5OAD12\r\n");
    simulator->sendOverlong(2048);
    simulator->sendSplit("CAL6OAD0815$OPNMeier", 3, 5ms);
    ASSERT_TRUE(reported(6, K::Offering));
    // Call 6 was sent last, so its event is the newest. Call 5 came earlier and is looked up
    // afterwards among the reports already recorded.
    EXPECT_EQ(line.events().back().callerIDName, "Meier");
    EXPECT_TRUE(reported(5, K::Offering));

    simulator->sendRaw("CAL7OAD08");  // cut in half by the hang-up
    // Without this wait the unplugging could discard the half line before it reached the link.
    EXPECT_TRUE(simulator->waitForOutputDrained(5s));
    simulator->unplug();
    // "AT$STA0" cannot be written; the close ends all the same.
    EXPECT_EQ(device->close(), 0);
    EXPECT_TRUE(device->waitClosed(10s));
}

}  // namespace

namespace {

bool becomes(const std::atomic<int>& counter, int value, std::chrono::milliseconds limit)
{
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (counter.load() < value && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(5ms);
    // The counter is read once more after the loop, so a value reached right at the deadline still
    // counts, as does one that has gone past the target.
    return counter.load() >= value;
}

// Unplugged and plugged in again, a few times in a row: each loss is told
// to the line, the link opens the device again by itself, runs the open
// sequence and the telephone's next call is reported as before.
TEST_F(SimulatorLinkTest, UnpluggedTelephoneComesBackByItself)
{
    ASSERT_EQ(openLine(), 0);
    for (int cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_TRUE(simulator->unplug());
        // Both counters run on over the cycles, so the cycle number is the expected total: in
        // cycle 2 the second loss and then the second restoration. Waiting for the loss before
        // plugging in makes sure that the link has noticed the outage.
        ASSERT_TRUE(becomes(line.losses, cycle, 5s));
        ASSERT_TRUE(simulator->plugIn());
        ASSERT_TRUE(becomes(line.restorations, cycle, 10s));
    }
    simulator->sendRaw("CAL4OAD0815\r\n");
    EXPECT_TRUE(reported(4, K::Offering));
    EXPECT_EQ(device->close(), 0);
}

// Closed while the device is gone: the attempts end with the close.
TEST_F(SimulatorLinkTest, CloseDuringTheOutageEndsTheAttempts)
{
    ASSERT_EQ(openLine(), 0);
    ASSERT_TRUE(simulator->unplug());
    ASSERT_TRUE(becomes(line.losses, 1, 5s));
    EXPECT_EQ(device->close(), 0);
    EXPECT_TRUE(device->waitClosed(10s));
    ASSERT_TRUE(simulator->plugIn());
    // The device is present again for longer than one reopen interval, so an attempt still
    // scheduled after the close would have had time to succeed and be counted.
    std::this_thread::sleep_for(AtPhoneDevice::kReopenInterval + 200ms);
    EXPECT_EQ(line.restorations.load(), 0);
}

}  // namespace
