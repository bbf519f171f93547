#include "ui/connection_test.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

#include "port/serial_port.h"

namespace {

constexpr char kRequest[] = "ATI0\r\nATI0\r\n";
constexpr std::uint32_t kRequestSize = sizeof kRequest - 1;
constexpr std::uint32_t kReadBlockSize = 1024;
constexpr std::uint32_t kQueueSize = 4096;
constexpr std::uint32_t kWriteLimitMs = 1000;
constexpr auto kReplyWait = std::chrono::milliseconds(1000);

// What the reading thread shares with the test: the port and the signal
// that some byte came back.
struct ReplyWatch {
    void signal()
    {
        std::lock_guard<std::mutex> lock(mutex);
        answered = true;
        changed.notify_all();
    }

    bool waitForReply()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kReplyWait, [this] { return answered; });
    }

    SerialPort* port = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    bool answered = false;
};

// Waits for received characters and reads them, until some arrive, the
// wait fails or the port's thread is stopped. The bytes themselves are not
// examined, and once one has come nothing more is needed: the thread ends
// without starting another wait, so none is left pending when the port is
// released.
std::uint32_t readReplies(void* argument)
{
    auto* watch = static_cast<ReplyWatch*>(argument);
    char buffer[kReadBlockSize];
    while (watch->port->waitEvent()) {
        const std::uint32_t mask = watch->port->eventResult(true);
        if (mask == 0)
            break;
        if ((mask & SerialPort::EventRxChar) != 0 &&
            watch->port->read(buffer, sizeof buffer, false) > 0) {
            watch->signal();
            break;
        }
    }
    return 0;
}

// Port settings for the test; a failure here does not stop it (a port that
// cannot be configured usually shows as no answer).
void configure(SerialPort& port, const ConnectionTestSettings& settings)
{
    if (port.setBaudRate(settings.baudRate) &&
        port.setLineFormat(settings.parity, settings.dataBits, settings.stopBits)) {
        // DTR and RTS on, no handshake in either direction.
        port.setFlowControl(0, 100, 100, 0x11, 0x13);
    }
    port.setQueueSizes(kQueueSize, kQueueSize);
    port.setReadTimeouts(0xFFFFFFFFu, 0, 0);
    port.setWriteTimeouts(0, kWriteLimitMs);
    port.disableStatusInsertion();
    port.setEventMask(SerialPort::EventRxChar);
    port.purge();
}

bool contains(const std::string& text, char c)
{
    return text.find(c) != std::string::npos;
}

}  // namespace

ConnectionTestSettings connectionTestSettings(const std::string& baudRate,
                                              const std::string& format)
{
    ConnectionTestSettings settings{};
    settings.baudRate = static_cast<std::uint32_t>(std::strtoul(baudRate.c_str(), nullptr, 10));
    settings.dataBits = contains(format, '8') ? 8 : 7;
    settings.parity = contains(format, 'O')   ? SerialPort::OddParity
                      : contains(format, 'E') ? SerialPort::EvenParity
                                              : SerialPort::NoParity;
    settings.stopBits = contains(format, '1') ? SerialPort::OneStopBit : SerialPort::TwoStopBits;
    return settings;
}

LONG testConnection(const std::string& port, const std::string& baudRate, const std::string& format)
try {
    ReplyWatch watch;  // declared first: it outlives the port and its thread
    SerialPort serial(port.c_str());
    if (!serial.isOpen())
        return kConnectionPortFailed;
    configure(serial, connectionTestSettings(baudRate, format));

    watch.port = &serial;
    if (!serial.startThread(readReplies, &watch)) {
        serial.close();
        return static_cast<LONG>(LINEERR_NOMEM);
    }
    LONG result = kConnectionAnswered;
    const std::uint32_t written = serial.write(kRequest, kRequestSize);
    if (written == 0 && !serial.timedOut()) {
        result = kConnectionNoAnswer;
    } else if (!watch.waitForReply()) {
        result = kConnectionNoAnswer;
    }
    // The reading thread is joined before the port is purged and released.
    serial.stopThread();
    serial.close();
    return result;
} catch (const std::bad_alloc&) {
    return static_cast<LONG>(LINEERR_NOMEM);
}
