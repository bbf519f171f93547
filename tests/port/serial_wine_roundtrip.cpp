// Windows test program: a round trip through the Win32 serial code on COM1,
// which the driver script maps to a pseudo-terminal whose other end answers
// every line with "OK " and the line. Bytes written by the connection must
// reach the telephone, and its answers must reach the sink; the reader keeps
// listening after a comm-event wait that ends empty and reads the port a
// reopen brings; the port's DCB is set completely whatever the last program
// left. Exit code 0 on success.

#include "port/serial_connection.h"
#include "port/serial_dcb_win32.h"
#include "port/serial_port.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace {

class CollectingSink : public ReceiveSink {
public:
    void onBytesReceived(char* bytes, std::uint32_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.insert(GetCurrentThreadId());
        received_.append(bytes, count);
        changed_.notify_all();
    }

    // The threads that delivered bytes.
    std::size_t threads()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_.size();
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
    std::set<DWORD> threads_;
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

// The connection's reader loop on a bare port: waits for received
// characters and collects them until the wait reports nothing more.
struct Listener {
    SerialPort* port;
    CollectingSink* sink;

    static std::uint32_t run(void* argument)
    {
        Listener& l = *static_cast<Listener*>(argument);
        if (!l.port->waitEvent())
            return 1;
        char buffer[512];
        while (l.port->eventResult(true) != 0) {
            const std::uint32_t count = l.port->read(buffer, sizeof buffer, false);
            if (count > 0)
                l.sink->onBytesReceived(buffer, count);
            if (!l.port->waitEvent())
                return 1;
        }
        return 0;
    }
};

// Changing the comm mask while a wait is pending ends that wait with an
// empty mask: the reader must wait again, not end.
void readerListensAfterAnEmptyWait()
{
    CollectingSink sink;
    SerialPort port("COM1");
    Listener listener{&port, &sink};
    check(port.startThread(&Listener::run, &listener), "the reader starts");
    // A first answer shows the reader waiting; clearing the mask then ends
    // its wait empty (as another program's or a driver's mask change would),
    // and the second answer arrives after the mask is set again.
    const char hello[] = "AT\r\n";
    check(port.write(hello, sizeof hello - 1) == sizeof hello - 1 && sink.waitFor("OK AT\r\n"),
          "the reader receives");
    port.setEventMask(0);
    port.setEventMask(SerialPort::EventRxChar);
    const char command[] = "AT$EMPTY\r\n";
    check(port.write(command, sizeof command - 1) == sizeof command - 1 &&
              sink.waitFor("OK AT$EMPTY\r\n"),
          "after an empty comm-event wait the reader still receives");
    port.stopThread();
}

// A DCB as another program may leave it: every flag on.
void dcbIsSetCompletely()
{
    DCB dcb;
    std::memset(&dcb, 0xFF, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    setTelephoneFlow(dcb, true, true, false, 100, 100, 0x11, 0x13);
    check(dcb.fAbortOnError == 0, "a line error does not abort every read");
    check(dcb.fDsrSensitivity == 0, "bytes received while DSR is low are kept");
    check(dcb.fNull == 0 && dcb.fErrorChar == 0, "NUL bytes and bytes with errors stay as sent");
    check(dcb.fOutX == 0 && dcb.fInX == 0, "no XON/XOFF with hardware handshake");
    check(dcb.fOutxDsrFlow == 1 && dcb.fOutxCtsFlow == 1 && dcb.fBinary == 1,
          "DSR and CTS handshake, binary");
}

}  // namespace

int main()
{
    dcbIsSetCompletely();
    readerListensAfterAnEmptyWait();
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
    // A reopen, as after a lost device, while the reader waits on the port:
    // its wait ends at once, the port is opened afresh and the same reader
    // reads the new one.
    check(connection.reopen() == 1, "the port is opened afresh under the running reader");
    check(roundTrip(connection, sink, "AT$RET"), "the reader reads the port the reopen brought");
    check(connection.reopen() == 1 && roundTrip(connection, sink, "AT$STA0"),
          "and the one the next reopen brought");
    check(connection.readerStarts() == 2 && sink.threads() == 2,
          "one reader thread per open, none for a reopen");
    check(connection.close() == 0, "closed again");

    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
