// Windows test program: a round trip through the Win32 serial code on COM1,
// which the driver script maps to a pseudo-terminal whose other end answers
// every line with "OK " and the line. Bytes written by the connection must
// reach the telephone, and its answers must reach the sink. Exit code 0 on
// success.

#include "link/serial_connection.h"
#include "link/serial_port.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

class CollectingSink : public ReceiveSink {
public:
    void onBytesReceived(char* bytes, std::uint32_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(bytes, count);
        changed_.notify_all();
    }

    // Waits at most ten seconds for `expected` to have arrived in full.
    bool waitFor(const std::string& expected)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool arrived = changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return received_.find(expected) != std::string::npos;
        });
        if (!arrived)
            std::printf("expected \"%s\", received \"%s\"\n", expected.c_str(), received_.c_str());
        return arrived;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string received_;
};

int failures = 0;

void check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++failures;
}

bool roundTrip(SerialConnection& connection, CollectingSink& sink, const std::string& line)
{
    const std::string command = line + "\r\n";
    const auto count = static_cast<std::uint32_t>(command.size());
    return connection.write(command.data(), count) == count && sink.waitFor("OK " + line + "\r\n");
}

}  // namespace

int main()
{
    {
        SerialPort port("COM1");
        check(port.isOpen() && port.lastError() == 0, "COM1 opens through its device path");
        // Wine's serial driver, like some USB-serial drivers, does not take
        // the request; the port must be usable all the same.
        const bool refused = !port.disableStatusInsertion();
        std::printf("the driver %s the status insertion request\n", refused ? "refuses" : "takes");
    }
    {
        SerialPort wrongName("LPT1");
        check(!wrongName.isOpen() && wrongName.lastError() == SerialPort::ErrorInvalidName,
              "a name other than COM<digits> is refused");
    }

    CollectingSink sink;
    SerialConnection connection(nullptr, &sink, "COM1", "9600", "None", "8", "1", "Hardware");
    check(connection.open() == 1, "COM1 opens");
    check(roundTrip(connection, sink, "ATI0"),
          "a command reaches the telephone and its answer the sink");
    std::string longLine;
    while (longLine.size() < 3000)
        longLine += "AT$CAL0123456789";
    check(roundTrip(connection, sink, longLine), "a block longer than one read arrives whole");
    check(connection.open() == 1 && connection.close() == 1, "a second open is counted");
    check(connection.close() == 0, "the last close closes the port");
    check(connection.write("AT\r\n", 4) == 0, "a closed connection writes nothing");

    check(connection.open() == 1, "COM1 opens again");
    check(roundTrip(connection, sink, "AT$STA1"), "the reopened port carries bytes both ways");
    check(connection.close() == 0, "closed again");

    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
