// SerialPort on a pseudo-terminal: opening, exclusive use, what the tty is
// set to, reads of what is queued, the write limit, the bound thread and a
// hang-up of the other end.

#include "port/serial_port.h"
#include "port/serial_port_name.h"
#include "port/serial_port_termios.h"
#include "tests/port/pty_telephone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Zero is the one answer for every refused name, a null pointer included, so a caller needs no
// separate error flag. The prefix matches in either case, the number runs from 1 to 255, and a
// leading zero, a sign or a space on either side is refused.
TEST(ComPortNumber, AcceptsOnlyComWithAPortNumber)
{
    struct Case {
        const char* name;
        std::uint32_t number;
    };
    // COM255 and COM256 sit on either side of the upper limit. COM01 gives 0 rather than 1, so one
    // port cannot be reached under two numbers' spellings.
    const Case cases[] = {
        {"COM1", 1},  {"com3", 3},   {"Com10", 10},  {"COM255", 255},   {"COM0", 0},
        {"COM01", 0}, {"COM256", 0}, {"COM1000", 0}, {"COM", 0},        {"COM1 ", 0},
        {" COM1", 0}, {"COM1a", 0},  {"LPT1", 0},    {"/dev/ttyS0", 0}, {"COM-1", 0},
        {"", 0},      {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(comPortNumber(c.name), c.number) << (c.name ? c.name : "(null)");
}

class SerialPortTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so the telephone exists before the
    // body opens a port and outlives the ports that are locals of the body.
    PtyTelephone telephone;
};

TEST_F(SerialPortTest, OpensTheMappedTtyInRawModeWithTheDefaults)
{
    SerialPort port("COM1");
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.lastError(), 0u);

    const termios tio = telephone.portSettings();
    // The termios speed is a code, not a plain number, hence the comparison with B19200 instead of
    // 19200.
    EXPECT_EQ(cfgetospeed(&tio), B19200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);  // the defaults watch CTS
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    // With ICANON a read would wait for a line end, with ECHO the telephone would get its own
    // bytes back, and with ISIG some control bytes would become signals.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // ICRNL would turn the CR that ends an answer into LF, IXON would swallow the bytes 0x11 and
    // 0x13, and PARMRK would insert marker bytes into the data.
    EXPECT_EQ(tio.c_iflag & (ICRNL | IXON | INPCK | PARMRK), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
}

TEST_F(SerialPortTest, RefusesMissingBadlyNamedAndBusyPorts)
{
    telephone.mapPort(3, telephone.prefix() + "/no-such-tty");
    telephone.mapPort(4, telephone.prefix());  // a directory, not a tty
    struct Case {
        const char* name;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"COM2", SerialPort::ErrorFileNotFound},  // no mapping
        {"COM3", SerialPort::ErrorFileNotFound},  // mapping to nothing
        {"LPT1", SerialPort::ErrorInvalidName},
        {"COM1/../com1", SerialPort::ErrorInvalidName},
    };
    for (const Case& c : cases) {
        SerialPort port(c.name);
        EXPECT_FALSE(port.isOpen()) << c.name;
        EXPECT_EQ(port.lastError(), c.error) << c.name;
    }
    // Only a nonzero error is required here; the exact code for a directory is left open.
    SerialPort directory("COM4");
    EXPECT_FALSE(directory.isOpen());
    EXPECT_NE(directory.lastError(), 0u);

    SerialPort first("COM1");
    ASSERT_TRUE(first.isOpen());
    // The lower-case spelling names the same port, so exclusive use must hold by port and not by
    // the text of the name. The first object has to stay open up to this point.
    SerialPort second("com1");
    EXPECT_FALSE(second.isOpen());
    EXPECT_EQ(second.lastError(), SerialPort::ErrorAccessDenied);

    // The object itself lives on to the end of the test, so it is close() and not the destructor
    // that must give the port free.
    first.close();
    SerialPort third("COM1");  // released with the close
    EXPECT_TRUE(third.isOpen());
}

// A pseudo-terminal always reports 8 data bits without parity enable; the
// rest of the settings shows on the other side.
TEST_F(SerialPortTest, LineFormatAndFlowControlReachTheTty)
{
    SerialPort port("COM1");
    ASSERT_TRUE(port.isOpen());

    // The settings are read back only after all three calls, so each call must keep what the
    // earlier ones set: 2400 baud has to survive the line format and the flow control.
    ASSERT_TRUE(port.setBaudRate(2400));
    ASSERT_TRUE(port.setLineFormat(SerialPort::OddParity, 7, SerialPort::TwoStopBits));
    ASSERT_TRUE(port.setFlowControl(SerialPort::FlowXonXoff, 100, 100, 0x11, 0x13));
    termios tio = telephone.portSettings();
    EXPECT_EQ(cfgetospeed(&tio), B2400);
    EXPECT_EQ(cfgetispeed(&tio), B2400);
    EXPECT_EQ(tio.c_cflag & (PARODD | CSTOPB), static_cast<tcflag_t>(PARODD | CSTOPB));
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(tio.c_cc[VSTART], 0x11);
    EXPECT_EQ(tio.c_cc[VSTOP], 0x13);

    // Even parity shows as PARODD being cleared again, and flow control 0 must clear both kinds of
    // handshake, not just the one set last.
    ASSERT_TRUE(port.setLineFormat(SerialPort::EvenParity, 8, SerialPort::OneStopBit));
    ASSERT_TRUE(port.setFlowControl(0, 100, 100, 0x11, 0x13));
    tio = telephone.portSettings();
    EXPECT_EQ(tio.c_cflag & (PARODD | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
}

// Works on a bare termios structure, where the data size and PARENB can be checked, which the
// pseudo-terminal would not show.
TEST(SerialPortTermios, LineFormatSetsSizeParityAndStopBits)
{
    struct Case {
        std::uint8_t parity, dataBits, stopBits;
        bool accepted;
        tcflag_t flags;  // of CSIZE | PARENB | PARODD | CSTOPB
    };
    const Case cases[] = {
        {SerialPort::NoParity, 8, SerialPort::OneStopBit, true, CS8},
        {SerialPort::OddParity, 7, SerialPort::TwoStopBits, true, CS7 | PARENB | PARODD | CSTOPB},
        {SerialPort::EvenParity, 7, SerialPort::OneStopBit, true, CS7 | PARENB},
        {SerialPort::EvenParity, 5, SerialPort::TwoStopBits, true, CS5 | PARENB | CSTOPB},
        {SerialPort::NoParity, 9, SerialPort::OneStopBit, false, 0},
        {SerialPort::NoParity, 0, SerialPort::OneStopBit, false, 0},
        {3, 8, SerialPort::OneStopBit, false, 0},  // mark parity
        {SerialPort::NoParity, 8, 1, false, 0},    // one and a half stop bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int(c.parity) << " " << int(c.dataBits) << " " << int(c.stopBits));
        termios tio{};
        // Starting with every flag on catches code that only ORs bits in. On Linux CS6 is 0x10 and
        // CS7 is 0x20, so adding CS7 without clearing CSIZE would give 0x30, which is CS8. CREAD
        // lies outside the line format and must survive.
        tio.c_cflag = CS6 | PARENB | PARODD | CSTOPB | CREAD;  // to be replaced
        ASSERT_EQ(applyLineFormat(tio, c.parity, c.dataBits, c.stopBits), c.accepted);
        // A refused format must leave the structure as it was, so the starting bits are expected
        // back.
        const tcflag_t expected = c.accepted ? c.flags : CS6 | PARENB | PARODD | CSTOPB;
        EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), expected);
        EXPECT_NE(tio.c_cflag & CREAD, 0u);
    }
}

TEST_F(SerialPortTest, RejectedSettingsFailAndLeaveThePreviousOnes)
{
    SerialPort port("COM1");
    ASSERT_TRUE(port.isOpen());
    EXPECT_FALSE(port.setBaudRate(12345));
    EXPECT_EQ(port.lastError(), SerialPort::ErrorInvalidParameter);
    // Zero needs refusing in its own right: the termios speed B0 means hang up the line.
    EXPECT_FALSE(port.setBaudRate(0));
    EXPECT_FALSE(port.setLineFormat(SerialPort::NoParity, 9, SerialPort::OneStopBit));
    EXPECT_FALSE(port.setLineFormat(3, 8, SerialPort::OneStopBit));
    EXPECT_FALSE(port.setLineFormat(SerialPort::NoParity, 8, 1));
    EXPECT_TRUE(port.setQueueSizes(4096, 4096));
    EXPECT_EQ(port.lastError(), 0u);  // each step starts afresh

    const termios tio = telephone.portSettings();
    EXPECT_EQ(cfgetospeed(&tio), B19200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
}

TEST_F(SerialPortTest, ReadTakesOnlyWhatIsQueuedAndNeverBlocks)
{
    SerialPort port("COM1");
    ASSERT_TRUE(port.isOpen());
    char buffer[1024];
    EXPECT_EQ(port.read(buffer, sizeof buffer, false), 0u);  // nothing waiting
    EXPECT_EQ(port.read(buffer, sizeof buffer, true), 0u);

    // The wait is armed once, before the first send; the later eventResult calls report new bytes
    // without another waitEvent.
    ASSERT_TRUE(port.waitEvent());
    ASSERT_TRUE(telephone.send("OK\r"));
    ASSERT_EQ(port.eventResult(true), SerialPort::EventRxChar);
    EXPECT_EQ(port.read(buffer, sizeof buffer, false), 3u);
    EXPECT_EQ(std::string(buffer, 3), "OK\r");
    EXPECT_EQ(port.eventResult(false), 0u);  // nothing more arrived

    ASSERT_TRUE(telephone.send("ABCDEF"));
    ASSERT_EQ(port.eventResult(true), SerialPort::EventRxChar);
    // Of the six bytes queued, this read takes ABCD and leaves EF for the next one.
    EXPECT_EQ(port.read(buffer, 4, false), 4u);  // never more than asked
    EXPECT_EQ(port.read(buffer, sizeof buffer, false), 2u);
    EXPECT_EQ(std::string(buffer, 2), "EF");
}

TEST_F(SerialPortTest, WriteReachesTheTelephone)
{
    SerialPort port("COM1");
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.write("AT$STA1\r\n", 9), 9u);
    EXPECT_EQ(telephone.receive(9), "AT$STA1\r\n");
}

TEST_F(SerialPortTest, WriteGivesUpAtTheWriteLimit)
{
    SerialPort port("COM1");
    ASSERT_TRUE(port.isOpen());
    // The telephone reads nothing: the tty's queue fills up.
    const std::vector<char> block(1 << 20, 'x');
    const auto start = std::chrono::steady_clock::now();
    const std::uint32_t written =
        port.write(block.data(), static_cast<std::uint32_t>(block.size()));
    // A write that gives up returns the count it managed, less than the 1048576 bytes asked for,
    // and lastError tells the timeout from other failures.
    EXPECT_LT(written, block.size());
    EXPECT_EQ(port.lastError(), SerialPort::ErrorTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << "write did not give up";
}

// Started without an argument, the thread gets its port.
std::uint32_t returnSeven(void* argument)
{
    // The exit code 7 therefore proves both that the port was passed and that it is still open.
    return static_cast<SerialPort*>(argument)->isOpen() ? 7 : 3;
}

struct Reader {
    SerialPort* port;
    std::promise<void> firstBlock;
};

// Reads until its wait ends empty, as the connection's reader does.
std::uint32_t readUntilStopped(void* argument)
{
    Reader& reader = *static_cast<Reader*>(argument);
    if (!reader.port->waitEvent())
        return 1;
    // A promise can be fulfilled only once; a second set_value would throw in the reader thread.
    bool first = true;
    while (reader.port->eventResult(true) != 0) {
        char buffer[64];
        if (reader.port->read(buffer, sizeof buffer, false) > 0 && first) {
            reader.firstBlock.set_value();
            first = false;
        }
        // The result can be ignored because, once the port is stopped, the eventResult in the loop
        // condition returns 0 and ends the loop.
        reader.port->waitEvent();
    }
    return 2;
}

TEST_F(SerialPortTest, BoundThreadRunsOnceAndStopReturnsItsExitCode)
{
    SerialPort port("COM1");
    ASSERT_TRUE(port.isOpen());
    EXPECT_EQ(port.stopThread(), 0u);  // none bound

    Reader reader{&port, {}};
    std::future<void> firstBlock = reader.firstBlock.get_future();
    ASSERT_TRUE(port.startThread(&readUntilStopped, &reader));
    EXPECT_FALSE(port.startThread(&returnSeven, nullptr));
    EXPECT_EQ(port.lastError(), SerialPort::ErrorAlreadyExists);
    ASSERT_TRUE(telephone.send("ping"));
    // The stop must not come before the reader has armed its wait, or waitEvent would fail and the
    // exit code would be 1 instead of 2.
    ASSERT_EQ(firstBlock.wait_for(10s), std::future_status::ready);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.stopThread(), 2u);  // woken from its wait, not cut off
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // After the stop, the port refuses further waits, reads and writes.
    EXPECT_FALSE(port.waitEvent());
    EXPECT_EQ(port.eventResult(true), 0u);
    EXPECT_EQ(port.write("AT\r\n", 4), 0u);

    // A stopped port takes a new thread although it refuses reads and writes, since stopping does
    // not close it.
    ASSERT_TRUE(port.startThread(&returnSeven, nullptr));
    EXPECT_EQ(port.stopThread(), 7u);
}

TEST_F(SerialPortTest, HangUpEndsTheWaitInsteadOfSpinning)
{
    SerialPort port("COM1");
    ASSERT_TRUE(port.isOpen());
    ASSERT_TRUE(port.waitEvent());
    ASSERT_TRUE(telephone.send("OK\r\n"));
    telephone.hangUp();

    // What is still queued may be delivered (the tty may also have dropped
    // it); then the wait ends empty with the hang-up recorded, every time.
    char buffer[64];
    std::uint32_t mask = port.eventResult(true);
    // The bound of three rounds makes a port that keeps reporting characters after the hang-up
    // fail the check below instead of looping for ever.
    for (int i = 0; i < 3 && mask == SerialPort::EventRxChar; ++i) {
        port.read(buffer, sizeof buffer, false);
        mask = port.eventResult(true);
    }
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(port.lastError(), SerialPort::ErrorDeviceNotConnected);
    EXPECT_EQ(port.loss(), PortLoss::Unplugged);  // the tty went with the telephone
    // Asking again with the blocking form must return at once, as no further event can come from a
    // lost tty.
    EXPECT_EQ(port.eventResult(true), 0u);
    EXPECT_EQ(port.write("AT\r\n", 4), 0u);
    port.close();
    EXPECT_FALSE(port.isOpen());
}

}  // namespace
