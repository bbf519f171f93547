// The connection test against the telephone simulator on a pseudo-terminal
// that the prefix maps to COM1.
#include "config/connection_test.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "link/serial_port.h"
#include "tests/config/prefix_fixture.h"
#include "tools/simulator/phone_simulator.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Runs testConnection against a simulated telephone whose pseudo-terminal is linked as
// dosdevices/com1 in the prefix, so that opening COM1 reaches the simulator. Each test gets its
// own simulator, makes it answer or stay silent, and checks the result code, the commands that
// arrived or the terminal settings left behind.
class ConnectionTestTest : public PrefixTest {
 protected:
  void SetUp() override {
    // The link is made inside the prefix, so the base set-up comes first.
    PrefixTest::SetUp();
    zk2::sim::SimulatorOptions options;
    options.linkPath = path("dosdevices/com1");
    options.pacing = false;
    simulator_ = std::make_unique<zk2::sim::PhoneSimulator>(options);
    std::string error;
    // A fatal failure here keeps the test body from running without a telephone.
    ASSERT_TRUE(simulator_->start(&error)) << error;
  }
  void TearDown() override {
    // The simulator goes before the prefix that holds its link.
    simulator_.reset();
    PrefixTest::TearDown();
  }

  std::unique_ptr<zk2::sim::PhoneSimulator> simulator_;
};

}  // namespace

TEST_F(ConnectionTestTest, AnsweringTelephoneSucceedsAfterTheIdentificationRequest) {
  EXPECT_EQ(testConnection("COM1", "9600", "8N1"), kConnectionAnswered);
  EXPECT_TRUE(simulator_->waitForCommand("ATI0", milliseconds(2000)));
  EXPECT_TRUE(simulator_->waitForCommand("ATI0", milliseconds(2000)));
}

TEST_F(ConnectionTestTest, AnyReplyCounts) {
  simulator_->setSilent(true);
  // With the simulator silent, this line is the only reply to be read, and even ERROR counts as an
  // answer.
  simulator_->sendLine("ERROR");
  EXPECT_EQ(testConnection("COM1", "9600", "8N1"), kConnectionAnswered);
}

TEST_F(ConnectionTestTest, SilentTelephoneGivesNoConnectionAfterAboutOneSecond) {
  simulator_->setSilent(true);
  const auto start = steady_clock::now();
  EXPECT_EQ(testConnection("COM1", "9600", "8N1"), kConnectionNoAnswer);
  const auto elapsed = steady_clock::now() - start;
  // The lower bound leaves 100 ms of slack below one second.
  EXPECT_GE(elapsed, milliseconds(900));
  EXPECT_LT(elapsed, milliseconds(10000));  // did not hang
  // The request was sent all the same, and the port is free again.
  EXPECT_TRUE(simulator_->waitForCommand("ATI0", milliseconds(2000)));
  simulator_->setSilent(false);
  // This opens COM1 again, which would fail if the first call still held it.
  EXPECT_EQ(testConnection("COM1", "9600", "8N1"), kConnectionAnswered);
}

TEST_F(ConnectionTestTest, PortThatCannotBeOpenedGivesPortError) {
  EXPECT_EQ(testConnection("COM2", "9600", "8N1"), kConnectionPortFailed);  // not mapped
  EXPECT_EQ(testConnection("LPT1", "9600", "8N1"), kConnectionPortFailed);
  SerialPort heldByALine("COM1");
  // If this open had failed, the check below would prove nothing about a port in use.
  ASSERT_TRUE(heldByALine.isOpen());
  EXPECT_EQ(testConnection("COM1", "9600", "8N1"), kConnectionPortFailed);
}

TEST_F(ConnectionTestTest, PortRunsWithTheGivenSpeedAndFormat) {
  // Speed, data bits, parity and stop bits all differ from the 9600 8N1 of the other tests.
  EXPECT_EQ(testConnection("COM1", "1200", "7E2"), kConnectionAnswered);
  // The simulator keeps the pseudo-terminal open, so its settings remain.
  const int fd = ::open(simulator_->slavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  termios settings{};
  ASSERT_EQ(tcgetattr(fd, &settings), 0);
  ::close(fd);
  EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B1200));
  // CSIZE masks a field of several bits, so it is compared as a whole. For 7E2 the field is CS7,
  // even parity is PARENB without PARODD, and CSTOPB means two stop bits.
  EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS7));
  EXPECT_NE(settings.c_cflag & PARENB, 0u);
  EXPECT_EQ(settings.c_cflag & PARODD, 0u);
  EXPECT_NE(settings.c_cflag & CSTOPB, 0u);
}
