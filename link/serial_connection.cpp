#include "link/serial_connection.h"

#include "config/diagnostics.h"
#include "config/trace_log.h"
#include "link/serial_port.h"
#include "link/serial_port_problem.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

// The trace level of the module: every connection reads it when it is built;
// the value read last wins.
std::atomic<std::int32_t> moduleTraceLevel{0};

bool traceOn()
{
    return isTraceOn(moduleTraceLevel.load(std::memory_order_relaxed));
}

// Copies `text` into a settings field; false when it does not fit.
bool copyText(char (&field)[SerialConnection::TextSize], const char* text)
{
    if (text == nullptr)
        return true;  // stays empty
    const std::size_t length = std::strlen(text);
    if (length >= SerialConnection::TextSize)
        return false;
    std::memcpy(field, text, length + 1);
    return true;
}

// A baud rate text: decimal digits only, a rate above 0 that fits 32 bits.
bool parseBaudRate(const char* text, std::uint32_t& rate)
{
    std::uint64_t value = 0;
    if (*text == '\0')
        return false;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        if (value > 0xFFFFFFFFu)
            return false;
    }
    rate = static_cast<std::uint32_t>(value);
    return rate > 0;
}

// Parity, data bits and stop bits as the port takes them.
std::uint8_t parityFromText(const char* text)
{
    if (std::strcmp(text, "Even") == 0)
        return SerialPort::EvenParity;
    if (std::strcmp(text, "Odd") == 0)
        return SerialPort::OddParity;
    return SerialPort::NoParity;
}

std::uint8_t dataBitsFromText(const char* text)
{
    std::uint32_t bits = 0;
    for (const char* p = text; *p >= '0' && *p <= '9' && bits < 256; ++p)
        bits = bits * 10 + static_cast<std::uint32_t>(*p - '0');
    return static_cast<std::uint8_t>(bits < 256 ? bits : 0);  // the port refuses 0
}

std::uint8_t stopBitsFromText(const char* text)
{
    return std::strcmp(text, "2") == 0 ? SerialPort::TwoStopBits : SerialPort::OneStopBit;
}

std::uint32_t flowFlagsFromText(const char* text)
{
    // "Hardware" (and any other text) holds DTR and RTS on and watches
    // neither CTS, DSR nor XON/XOFF.
    return std::strcmp(text, "Software") == 0 ? SerialPort::FlowXonXoff : 0;
}

}  // namespace

SerialConnection::SerialConnection(HINSTANCE moduleInstance, ReceiveSink* sink,
                                   const char* portName, const char* baudRate, const char* parity,
                                   const char* dataBits, const char* stopBits,
                                   const char* flowControl)
    : sink_(sink)
{
    const char* texts[TextCount] = {portName, baudRate, parity, dataBits, stopBits, flowControl};
    for (int i = 0; i < TextCount; ++i) {
        // A text that does not fit is refused, never cut into another name.
        if (!copyText(texts_[i], texts[i])) {
            textsValid_ = false;
            texts_[i][0] = '\0';
        }
    }
    TraceSettings trace;
    trace.level = readTraceLevel(moduleInstance);
    trace.maxKB = readTraceMaxKB(moduleInstance);
    setTraceSettings(trace);
    moduleTraceLevel = trace.level;
}

SerialConnection::~SerialConnection()
{
    closePort();
}

std::uint32_t SerialConnection::open()
{
    if (openCount_ > 0) {
        ++openCount_;
        return 1;
    }
    openPort(true);
    if (!port_)
        return 0;
    ++openCount_;
    return 1;
}

void SerialConnection::openPort(bool reportFailure)
{
    if (port_)
        return;
    std::uint32_t rate = 0;
    if (!textsValid_ || !parseBaudRate(texts_[BaudRate], rate))
        return;
    std::unique_ptr<SerialPort> port(new (std::nothrow) SerialPort(texts_[PortName]));
    if (!port || !port->isOpen() || port->lastError() != 0) {
        if (port && reportFailure)
            reportPortOpenFailed(texts_[PortName],
                                 portOpenProblem(texts_[PortName], port->lastError()));
        return;  // the port closes itself
    }
    // A setting the port rejects leaves the default in place.
    port->setBaudRate(rate);
    port->setLineFormat(parityFromText(texts_[Parity]), dataBitsFromText(texts_[DataBits]),
                        stopBitsFromText(texts_[StopBits]));
    port->setFlowControl(flowFlagsFromText(texts_[FlowControl]), 100, 100, 0x11, 0x13);
    readerPort_ = port.get();
    readerStopping_ = false;
    lost_ = false;
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        port_ = std::move(port);
    }
    if (!readerPort_->startThread(&SerialConnection::readerThread, this))
        closePort();
}

// The port's reader thread has ended with the device; the port is closed
// and opened afresh, with the same settings. A device still missing is no
// problem of its own: its loss has been reported.
std::uint32_t SerialConnection::reopen()
{
    if (openCount_ == 0)
        return 0;
    closePort();
    openPort(false);
    std::lock_guard<std::mutex> lock(writeMutex_);
    return port_ ? 1 : 0;
}

std::int32_t SerialConnection::close()
{
    if (openCount_ == 1)
        closePort();
    if (openCount_ > 0)
        --openCount_;
    return openCount_;
}

// The port leaves the connection first, under the write lock: a write under
// way ends before, and one that comes later fails at once. The reader thread
// is stopped without that lock, so it may itself be writing meanwhile.
void SerialConnection::closePort()
{
    std::unique_ptr<SerialPort> port;
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        port = std::move(port_);
    }
    if (!port)
        return;
    readerStopping_ = true;
    port->stopThread();
    port->close();
    // What the reader queued, up to its last line, reaches the file.
    flushQueuedTrace();
}

void SerialConnection::traceNote(const std::string& text)
{
    if (traceOn())
        writeTraceNote(texts_[PortName], text);
}

void SerialConnection::reportLost()
{
    if (lost_.exchange(true))
        return;
    if (sink_ != nullptr)
        sink_->onConnectionLost();
}

std::uint32_t SerialConnection::write(const char* bytes, std::uint32_t count)
{
    bool talking = false;
    return writeIfSilent(bytes, count, false, talking);
}

std::uint32_t SerialConnection::writeWhenSilent(const char* bytes, std::uint32_t count,
                                                bool& talking)
{
    return writeIfSilent(bytes, count, true, talking);
}

std::uint32_t SerialConnection::writeIfSilent(const char* bytes, std::uint32_t count,
                                              bool onlyIfSilent, bool& talking)
{
    std::unique_lock<std::mutex> lock(writeMutex_);
    talking = false;
    if (!port_)
        return 0;
    // The last look at the port, right before the bytes go out.
    if (onlyIfSilent && port_->unreadInput() > 0) {
        talking = true;
        return 0;
    }
    if (port_->write(bytes, count) < count) {
        // A telephone that does not drain its input is slow, not gone; only
        // a port whose device has gone is reported.
        const bool gone = port_->lastError() == SerialPort::ErrorDeviceNotConnected;
        lock.unlock();
        if (gone)
            reportLost();
        return 0;
    }
    // The record is queued in the order of the writes; the file is written
    // without the write lock, behind what the reader has queued before.
    if (traceOn())
        queueTrace(texts_[PortName], bytes, count, TRACE_WRITTEN);
    lock.unlock();
    flushQueuedTrace();
    return count;
}

bool SerialConnection::inputWaiting()
{
    std::lock_guard<std::mutex> lock(writeMutex_);
    return port_ && port_->unreadInput() > 0;
}

const char* SerialConnection::settings()
{
    return texts_[PortName];
}

// The reader thread: sleeps until characters arrive, takes what is queued
// (at most one block) and hands it to the sink. It ends when the connection
// closes (the wait ends empty) or the wait fails, for example when the
// device hangs up; after close has begun it does not touch the port again.
// An end that no close asked for (a hang-up, or any wait that failed) leaves
// the line deaf: it is reported as the loss of the device, as its last call,
// so that the link opens the port again.
std::uint32_t SerialConnection::readerThread(void* argument)
{
    SerialConnection& connection = *static_cast<SerialConnection*>(argument);
    SerialPort& port = *connection.readerPort_;
    port.setEventMask(SerialPort::EventRxChar);
    if (!port.waitEvent()) {
        if (!connection.readerStopping_)
            connection.reportLost();
        return 0xFFFFFFFFu;
    }
    char buffer[ReadBlockSize + 1];  // room for the sink's terminator
    for (;;) {
        const std::uint32_t mask = port.eventResult(true);
        if (mask == 0)
            break;
        if (mask & SerialPort::EventRxChar) {
            const std::uint32_t count = port.read(buffer, ReadBlockSize, false);
            if (count > 0 && connection.sink_ != nullptr) {
                // The sink stamps their arrival before anything else. The
                // trace then only queues them, under a short lock and without
                // file I/O (a writer or the close writes the file); a command
                // written in answer to them waits for 100 ms of silence, so
                // their record still comes before its.
                connection.sink_->onBytesReceived(buffer, count);
                if (traceOn())
                    queueTrace(connection.texts_[PortName], buffer, count, TRACE_RECEIVED);
            }
            if (!port.waitEvent())
                break;
        }
    }
    if (!connection.readerStopping_)
        connection.reportLost();
    return 0;
}
