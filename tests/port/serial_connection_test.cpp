// SerialConnection against a pseudo-terminal: open counting, the line's
// settings texts, the reader thread delivering to the sink, closing while the
// telephone talks, hang-up, refused texts and tracing.

#include "port/serial_connection.h"
#include "port/serial_port.h"
#include "tests/port/pty_telephone.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Collects what the reader thread hands over.
class RecordingSink : public ReceiveSink {
public:
    void onBytesReceived(char* bytes, std::uint32_t count) override
    {
        EXPECT_GT(count, 0u);
        EXPECT_LE(count, SerialConnection::ReadBlockSize);
        bytes[count] = '\0';  // the buffer has room for a terminator
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.insert(std::this_thread::get_id());
        received_.append(bytes, count);
        ++calls_;
        changed_.notify_all();
    }

    // Waits (bounded) until `count` bytes have arrived; returns them all.
    std::string waitFor(std::size_t count, std::chrono::milliseconds limit = 5s)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return received_.size() >= count; });
        return received_;
    }

    std::optional<PortLoss> lastLoss()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastLoss_;
    }

    std::size_t calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    void onConnectionLost(PortLoss reason) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.insert(std::this_thread::get_id());
        ++losses_;
        lastLoss_ = reason;
        changed_.notify_all();
    }
    // Waits (bounded) until the reader has reported the device gone `count`
    // times; how often it has.
    int waitForLoss(std::chrono::milliseconds limit = 5s, int count = 1)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, limit, [&] { return losses_ >= count; });
        return losses_;
    }

    // The threads that delivered bytes or told a loss.
    std::size_t threads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::thread::id> threads_;
    std::string received_;
    std::size_t calls_ = 0;
    int losses_ = 0;
    std::optional<PortLoss> lastLoss_;
};

class SerialConnectionTest : public ::testing::Test {
protected:
    PtyTelephone telephone;
    RecordingSink sink;
};

TEST_F(SerialConnectionTest, PortStaysOpenUntilTheLastClose)
{
    SerialConnection connection(nullptr, &sink, "COM1", "9600", "None", "8", "1", "Hardware");
    EXPECT_EQ(connection.write("AT\r\n", 4), 0u);  // closed
    ASSERT_EQ(connection.open(), 1u);
    ASSERT_EQ(connection.open(), 1u);
    EXPECT_EQ(connection.openCount(), 2);
    EXPECT_EQ(connection.close(), 1);

    EXPECT_EQ(connection.write("ATI0\r\n", 6), 6u);
    EXPECT_EQ(telephone.receive(6), "ATI0\r\n");
    SerialPort other("COM1");
    EXPECT_EQ(other.lastError(), SerialPort::ErrorAccessDenied);  // still ours

    EXPECT_EQ(connection.close(), 0);
    EXPECT_EQ(connection.write("AT\r\n", 4), 0u);
    EXPECT_EQ(connection.close(), 0);  // never below zero
    SerialPort again("COM1");
    EXPECT_TRUE(again.isOpen());  // released
    again.close();

    ASSERT_EQ(connection.open(), 1u);  // a closed connection opens again
    EXPECT_EQ(connection.close(), 0);
    EXPECT_STREQ(connection.settings(), "COM1");
}

TEST_F(SerialConnectionTest, MissingOrBusyPortFailsAndTheNextOpenTriesAgain)
{
    SerialConnection connection(nullptr, &sink, "COM2", "9600", "None", "8", "1", "Hardware");
    EXPECT_EQ(connection.open(), 0u);
    EXPECT_EQ(connection.openCount(), 0);

    telephone.mapPort(2, telephone.slavePath());
    {
        SerialPort holder("COM1");  // the same tty, already in use
        ASSERT_TRUE(holder.isOpen());
        EXPECT_EQ(connection.open(), 0u);
        EXPECT_EQ(connection.openCount(), 0);
    }
    EXPECT_EQ(connection.open(), 1u);
    EXPECT_EQ(connection.close(), 0);
}

TEST_F(SerialConnectionTest, SettingsTextsReachTheTty)
{
    // A pseudo-terminal shows everything but the data bits and the parity
    // enable (it forces 8 bits without parity); "Even" shows as no PARODD.
    struct Case {
        const char *baud, *parity, *dataBits, *stopBits, *flow;
        speed_t speed;
        tcflag_t odd, stopFlag, inputFlow;
    };
    const Case cases[] = {
        {"9600", "None", "8", "1", "Hardware", B9600, 0, 0, 0},
        {"2400", "Odd", "7", "2", "Software", B2400, PARODD, CSTOPB, IXON | IXOFF},
        {"38400", "Even", "8", "1", "Hardware", B38400, 0, 0, 0},
        // Only the exact texts count; anything else is the plain setting.
        {"1200", "odd", "7", "1", "software", B1200, 0, 0, 0},
        {"300", "", "8", "two", "", B300, 0, 0, 0},
        // A rate the port rejects leaves the default 19200.
        {"12345", "None", "8", "1", "Hardware", B19200, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.baud) + " " + c.parity + " " + c.dataBits + " " + c.stopBits +
                     " " + c.flow);
        SerialConnection connection(nullptr, &sink, "COM1", c.baud, c.parity, c.dataBits,
                                    c.stopBits, c.flow);
        ASSERT_EQ(connection.open(), 1u);
        const termios tio = telephone.portSettings();
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & PARODD, c.odd);
        EXPECT_EQ(tio.c_cflag & CSTOPB, c.stopFlag);
        EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), c.inputFlow);
        EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);  // "Hardware" watches no handshake
        EXPECT_EQ(connection.close(), 0);
    }
}

TEST_F(SerialConnectionTest, RefusesTextsThatAreTooLongOrNotARate)
{
    const std::string twenty(20, '0');
    const std::string nineteenDigitRate = std::string(15, '0') + "9600";
    const std::string twentyDigitRate = "0" + nineteenDigitRate;  // cut, it would read 960
    const std::string longFlow = "Software" + twenty;
    struct Case {
        const char* port;
        const char* baud;
        const char* flow;
    };
    const Case refused[] = {
        {"LPT1", "9600", "Hardware"},
        {"COM1x", "9600", "Hardware"},
        {"COM1", "abc", "Hardware"},
        {"COM1", "", "Hardware"},
        {"COM1", "96 00", "Hardware"},
        {"COM1", "-9600", "Hardware"},
        {"COM1", "0", "Hardware"},
        {"COM1", "99999999999", "Hardware"},
        {"COM1", twentyDigitRate.c_str(), "Hardware"},
        {"COM1", "9600", longFlow.c_str()},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.port) + " / " + c.baud + " / " + c.flow);
        SerialConnection connection(nullptr, &sink, c.port, c.baud, "None", "8", "1", c.flow);
        EXPECT_EQ(connection.open(), 0u);
        EXPECT_EQ(connection.openCount(), 0);
        EXPECT_EQ(connection.close(), 0);
    }

    const std::string longName = "COM1" + std::string(16, '0');
    SerialConnection longPort(nullptr, &sink, longName.c_str(), "9600", "None", "8", "1",
                              "Hardware");
    EXPECT_EQ(longPort.open(), 0u);
    EXPECT_STREQ(longPort.settings(), "");  // never a cut-down port name

    SerialConnection widest(nullptr, &sink, "COM1", nineteenDigitRate.c_str(), "None", "8", "1",
                            "Hardware");
    ASSERT_EQ(widest.open(), 1u);
    const termios tio = telephone.portSettings();
    EXPECT_EQ(cfgetospeed(&tio), B9600);
    EXPECT_EQ(widest.close(), 0);
}

TEST_F(SerialConnectionTest, ReaderHandsEveryReceivedByteToTheSinkInOrder)
{
    SerialConnection connection(nullptr, &sink, "COM1", "9600", "None", "8", "1", "Hardware");
    ASSERT_EQ(connection.open(), 1u);
    ASSERT_TRUE(telephone.send("OK\r\n"));
    EXPECT_EQ(sink.waitFor(4), "OK\r\n");

    std::string burst;
    for (int i = 0; burst.size() < 5000; ++i)
        burst += "CAL" + std::to_string(i % 10) + ",123,Name\r\n";
    ASSERT_TRUE(telephone.send(burst));
    EXPECT_EQ(sink.waitFor(4 + burst.size()), "OK\r\n" + burst);  // in blocks of at most 1024
    EXPECT_EQ(connection.close(), 0);
}

// Answers every received block on the reader thread, as the link's parser
// does with "AT$RET".
class AnsweringSink : public ReceiveSink {
public:
    void onBytesReceived(char*, std::uint32_t) override
    {
        written += connection->write("AT$RET\r\n", 8);
    }
    SerialConnection* connection = nullptr;
    std::atomic<std::uint32_t> written{0};
};

TEST_F(SerialConnectionTest, ReaderThreadCanWriteThroughItsConnection)
{
    AnsweringSink answering;
    SerialConnection connection(nullptr, &answering, "COM1", "9600", "None", "8", "1", "Hardware");
    answering.connection = &connection;
    ASSERT_EQ(connection.open(), 1u);
    ASSERT_TRUE(telephone.send("CAL1\r\n"));
    EXPECT_EQ(telephone.receive(8), "AT$RET\r\n");
    EXPECT_EQ(connection.close(), 0);
    EXPECT_EQ(answering.written.load(), 8u);
}

TEST_F(SerialConnectionTest, CloseEndsTheReaderWhileTheTelephoneTalks)
{
    for (int round = 0; round < 5; ++round) {
        SerialConnection connection(nullptr, &sink, "COM1", "9600", "None", "8", "1", "Hardware");
        ASSERT_EQ(connection.open(), 1u);
        std::atomic<bool> talking{true};
        std::thread chatter([&] {
            while (talking && telephone.send("INF1DAD123\r\n", 100ms)) {
            }
        });
        sink.waitFor(1);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(connection.close(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        const std::size_t calls = sink.calls();
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(sink.calls(), calls) << "bytes delivered after close";
        EXPECT_EQ(sink.waitForLoss(0ms), 0) << "a close is no loss";
        talking = false;
        chatter.join();
    }
}

TEST_F(SerialConnectionTest, CloseOfAnIdleReaderReturnsAtOnce)
{
    SerialConnection connection(nullptr, &sink, "COM1", "9600", "None", "8", "1", "Hardware");
    ASSERT_EQ(connection.open(), 1u);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection.close(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(SerialConnectionTest, HangUpStopsDeliveryAndCloseStillReturns)
{
    {
        SerialConnection connection(nullptr, &sink, "COM1", "9600", "None", "8", "1", "Hardware");
        ASSERT_EQ(connection.open(), 1u);
        ASSERT_TRUE(telephone.send("OK\r\n"));
        sink.waitFor(4);
        telephone.hangUp();
        EXPECT_EQ(sink.waitForLoss(), 1);                 // the reader says so, once
        EXPECT_EQ(sink.lastLoss(), PortLoss::Unplugged);  // its tty has gone with it
        EXPECT_EQ(connection.write("AT$STA0\r\n", 9), 0u);
        EXPECT_EQ(connection.close(), 0);
        // The unplugged telephone's tty is gone: opening again fails cleanly.
        EXPECT_EQ(connection.open(), 0u);
    }
    EXPECT_EQ(sink.waitFor(4, 0ms), "OK\r\n");
}

// However the port goes and comes back, the reader thread of the open reads
// every port the reopen brings: the loss is told once per opened port, a
// reopen while the telephone is still there is no loss, a reopen that finds
// no device leaves the reader waiting, and the bytes after each reopen reach
// the sink, all on the one thread. The next open has a reader of its own.
TEST_F(SerialConnectionTest, OneReaderThreadReadsEveryPortOfTheOpen)
{
    enum class Outage {
        Unplugged,
        StillMissingAtFirst,
        StillThere
    };
    struct Round {
        const char* what;
        Outage outage;
    };
    const Round rounds[] = {
        {"unplugged and plugged in again", Outage::Unplugged},
        {"reopened while the telephone is there", Outage::StillThere},
        {"still missing at the first reopen", Outage::StillMissingAtFirst},
        {"unplugged once more", Outage::Unplugged},
        {"reopened once more while it is there", Outage::StillThere},
    };
    SerialConnection connection(nullptr, &sink, "COM1", "9600", "None", "8", "1", "Hardware");
    ASSERT_EQ(connection.open(), 1u);
    std::string expected = "OK\r\n";
    ASSERT_TRUE(telephone.send(expected));
    ASSERT_EQ(sink.waitFor(expected.size()), expected);
    int losses = 0;
    int round = 0;
    for (const Round& r : rounds) {
        SCOPED_TRACE(r.what);
        if (r.outage != Outage::StillThere) {
            telephone.hangUp();
            ++losses;
            EXPECT_EQ(sink.waitForLoss(5s, losses), losses);
            if (r.outage == Outage::StillMissingAtFirst) {
                telephone.mapPort(1, "");
                EXPECT_EQ(connection.reopen(), 0u);
                EXPECT_EQ(connection.write("AT\r\n", 4), 0u);  // no port meanwhile
            }
            telephone.plugIn();
        }
        ASSERT_EQ(connection.reopen(), 1u);
        const std::string answer = "INF" + std::to_string(++round) + "\r\n";
        ASSERT_TRUE(telephone.send(answer));
        expected += answer;
        EXPECT_EQ(sink.waitFor(expected.size()), expected);
        EXPECT_EQ(connection.write("ATI0\r\n", 6), 6u);
        EXPECT_EQ(telephone.receive(6), "ATI0\r\n");
        EXPECT_EQ(sink.waitForLoss(0ms), losses);  // once per port, none for a reopen
        EXPECT_EQ(connection.readerStarts(), 1u);
        EXPECT_EQ(sink.threads(), 1u);
    }
    EXPECT_EQ(connection.close(), 0);
    EXPECT_EQ(sink.waitForLoss(0ms), losses) << "a close is no loss";

    ASSERT_EQ(connection.open(), 1u);
    EXPECT_EQ(connection.readerStarts(), 2u);
    ASSERT_TRUE(telephone.send("OK\r\n"));
    expected += "OK\r\n";
    EXPECT_EQ(sink.waitFor(expected.size()), expected);
    EXPECT_EQ(connection.close(), 0);
}

// The last close while the device is gone ends the reader that waits for a
// port, whether a reopen has failed meanwhile or none was tried; nothing
// more is told, and a connection destroyed in that state ends it too.
TEST_F(SerialConnectionTest, CloseWhileTheDeviceIsGoneEndsTheWaitingReader)
{
    struct Case {
        const char* what;
        bool reopenFailed;
        bool destroyedOpen;
    };
    const Case cases[] = {
        {"no reopen tried", false, false},
        {"a reopen failed", true, false},
        {"destroyed while open", true, true},
    };
    int losses = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            SerialConnection connection(nullptr, &sink, "COM1", "9600", "None", "8", "1",
                                        "Hardware");
            ASSERT_EQ(connection.open(), 1u);
            telephone.hangUp();
            ++losses;
            EXPECT_EQ(sink.waitForLoss(5s, losses), losses);
            if (c.reopenFailed) {
                telephone.mapPort(1, "");
                EXPECT_EQ(connection.reopen(), 0u);
            }
            if (!c.destroyedOpen) {
                EXPECT_EQ(connection.close(), 0);
            }
        }
        EXPECT_EQ(sink.waitForLoss(0ms), losses);
        telephone.plugIn();
    }
}

TEST_F(SerialConnectionTest, TracesWrittenAndReceivedBlocksWhenTheLevelAsks)
{
    {
        std::ofstream reg(telephone.prefix() + "/system.reg");
        reg << "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\TSPINTERFACE\\ZervalisK2]\n"
               "\"Trace\"=dword:00000001\n";
    }
    SerialConnection connection(nullptr, &sink, "COM1", "9600", "None", "8", "1", "Hardware");
    ASSERT_EQ(connection.open(), 1u);
    ASSERT_EQ(connection.write("AT$STA1\r\n", 9), 9u);
    EXPECT_EQ(telephone.receive(9), "AT$STA1\r\n");
    ASSERT_TRUE(telephone.send("OK"));
    sink.waitFor(2);
    EXPECT_EQ(connection.close(), 0);

    std::ifstream file(telephone.prefix() + "/drive_c/TSPITrace.dat", std::ios::binary);
    const std::string trace((std::istreambuf_iterator<char>(file)), {});
    EXPECT_NE(trace.find("W: AT$STA1"), std::string::npos) << trace;
    EXPECT_NE(trace.find("R: OK"), std::string::npos) << trace;

    // Level 0: nothing is traced, and no file appears.
    std::remove((telephone.prefix() + "/drive_c/TSPITrace.dat").c_str());
    std::remove((telephone.prefix() + "/system.reg").c_str());
    SerialConnection quiet(nullptr, &sink, "COM1", "9600", "None", "8", "1", "Hardware");
    ASSERT_EQ(quiet.open(), 1u);
    ASSERT_EQ(quiet.write("ATI0\r\n", 6), 6u);
    EXPECT_EQ(quiet.close(), 0);
    EXPECT_FALSE(std::ifstream(telephone.prefix() + "/drive_c/TSPITrace.dat").good());
}

}  // namespace

namespace {

// Another thread keeps writing while the connection closes: each write
// either goes out whole or fails, and the port is never closed under it.
TEST_F(SerialConnectionTest, WriteDuringCloseFailsCleanly)
{
    for (int round = 0; round < 5; ++round) {
        SerialConnection connection(nullptr, &sink, "COM1", "9600", "None", "8", "1", "Hardware");
        ASSERT_EQ(connection.open(), 1u);
        std::atomic<bool> writing{true};
        std::atomic<int> failed{0};
        std::thread writer([&] {
            while (writing.load()) {
                const std::uint32_t written = connection.write("AT$RET\r\n", 8);
                EXPECT_TRUE(written == 0 || written == 8) << written;
                failed += written == 0 ? 1 : 0;
            }
        });
        std::thread drainer([&] {
            while (writing.load())
                telephone.receive(8, 20ms);
        });
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(connection.close(), 0);
        while (failed.load() == 0)
            std::this_thread::yield();  // writes after the close fail
        writing = false;
        writer.join();
        drainer.join();
    }
}

}  // namespace
