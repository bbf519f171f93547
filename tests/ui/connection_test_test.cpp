// The connection test against the telephone simulator on a pseudo-terminal
// that the prefix maps to COM1.
#include "ui/connection_test.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "port/serial_port.h"
#include "tests/config/prefix_fixture.h"
#include "tools/simulator/phone_simulator.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Runs testConnection against a simulated telephone and checks the result code for an answer,
// silence and a port that cannot be opened. The fixture starts a new simulator for each of its
// tests, so silence or an observer set in one test does not carry over to the next. The last test
// needs neither port nor simulator: it checks how connectionTestSettings turns the speed and
// format texts into serial parameters.
class ConnectionTestTest : public PrefixTest {
protected:
    void SetUp() override
    {
        PrefixTest::SetUp();
        zk2::sim::SimulatorOptions options;
        // The simulator's link takes the place of the prefix's COM1 device, which is how the name
        // "COM1" in the tests reaches it.
        options.linkPath = path("dosdevices/com1");
        options.pacing = false;
        simulator_ = std::make_unique<zk2::sim::PhoneSimulator>(options);
        std::string error;
        ASSERT_TRUE(simulator_->start(&error)) << error;
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp: the simulator goes while the prefix it links
        // into is still set up.
        simulator_.reset();
        PrefixTest::TearDown();
    }

    std::unique_ptr<zk2::sim::PhoneSimulator> simulator_;
};

}  // namespace

TEST_F(ConnectionTestTest, AnsweringTelephoneSucceedsAfterTheIdentificationRequest)
{
    EXPECT_EQ(testConnection("COM1", "9600", "8N1"), kConnectionAnswered);
    EXPECT_TRUE(simulator_->waitForCommand("ATI0", milliseconds(2000)));
    EXPECT_TRUE(simulator_->waitForCommand("ATI0", milliseconds(2000)));
}

TEST_F(ConnectionTestTest, AnyReplyCounts)
{
    // A telephone that does not understand the request and says so.
    simulator_->setSilent(true);
    zk2::sim::PhoneSimulator* telephone = simulator_.get();
    // With the simulator silenced, this line is the only reply, so the result cannot come from a
    // normal identification. The observer belongs to the simulator, so the plain pointer it
    // captures stays valid.
    telephone->setCommandObserver([telephone](const zk2::sim::ReceivedCommand& command) {
        if (command.text == "ATI0")
            telephone->sendLine("ERROR");
    });
    EXPECT_EQ(testConnection("COM1", "9600", "8N1"), kConnectionAnswered);
}

TEST_F(ConnectionTestTest, SilentTelephoneGivesNoConnectionAfterAboutOneSecond)
{
    simulator_->setSilent(true);
    const auto start = steady_clock::now();
    EXPECT_EQ(testConnection("COM1", "9600", "8N1"), kConnectionNoAnswer);
    const auto elapsed = steady_clock::now() - start;
    // The lower bound leaves some slack below one second; the upper one is wide so that a slow
    // machine does not fail the test.
    EXPECT_GE(elapsed, milliseconds(900));
    EXPECT_LT(elapsed, milliseconds(10000));  // did not hang
    // The request was sent all the same, and the port is free again.
    EXPECT_TRUE(simulator_->waitForCommand("ATI0", milliseconds(2000)));
    simulator_->setSilent(false);
    // A port still held by the first call would give kConnectionPortFailed here.
    EXPECT_EQ(testConnection("COM1", "9600", "8N1"), kConnectionAnswered);
}

TEST_F(ConnectionTestTest, PortThatCannotBeOpenedGivesPortError)
{
    EXPECT_EQ(testConnection("COM2", "9600", "8N1"), kConnectionPortFailed);  // not mapped
    EXPECT_EQ(testConnection("LPT1", "9600", "8N1"), kConnectionPortFailed);
    SerialPort heldByALine("COM1");
    // Shows that COM1 can be opened, so the failure expected next comes from the port being in
    // use.
    ASSERT_TRUE(heldByALine.isOpen());
    EXPECT_EQ(testConnection("COM1", "9600", "8N1"), kConnectionPortFailed);
}

TEST_F(ConnectionTestTest, PortRunsWithTheGivenSpeed)
{
    EXPECT_EQ(testConnection("COM1", "1200", "7E2"), kConnectionAnswered);
    // The simulator keeps the pseudo-terminal open, so its settings remain.
    // (A pseudo-terminal always carries 8 data bits without parity.)
    const int fd = ::open(simulator_->slavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(fd, &settings), 0);
    ::close(fd);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B1200));
    // CSTOPB means two stop bits, the "2" of "7E2".
    EXPECT_NE(settings.c_cflag & CSTOPB, 0u);
}

TEST(ConnectionTestSettings, FormatLettersGiveTheSerialParameters)
{
    struct Case {
        const char* baudRate;
        const char* format;
        ConnectionTestSettings expected;
    };
    // In "7EO" both parity letters occur and O decides; without a "1" it gets two stop bits. In
    // "8e1" the small e is ignored, leaving no parity, and "fast" gives speed 0.
    const Case cases[] = {
        {"9600", "8N1", {9600, 8, SerialPort::NoParity, SerialPort::OneStopBit}},
        {"1200", "7E2", {1200, 7, SerialPort::EvenParity, SerialPort::TwoStopBits}},
        {"38400", "8O1", {38400, 8, SerialPort::OddParity, SerialPort::OneStopBit}},
        {"300", "7EO", {300, 7, SerialPort::OddParity, SerialPort::TwoStopBits}},  // odd wins
        {"fast", "8e1", {0, 8, SerialPort::NoParity, SerialPort::OneStopBit}},  // upper case only
    };
    for (const Case& c : cases) {
        const ConnectionTestSettings s = connectionTestSettings(c.baudRate, c.format);
        EXPECT_EQ(s.baudRate, c.expected.baudRate) << c.format;
        EXPECT_EQ(s.dataBits, c.expected.dataBits) << c.format;
        EXPECT_EQ(s.parity, c.expected.parity) << c.format;
        EXPECT_EQ(s.stopBits, c.expected.stopBits) << c.format;
    }
}
