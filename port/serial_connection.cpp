#include "port/serial_connection.h"

#include "config/diagnostics.h"
#include "config/trace_log.h"
#include "port/link_thread.h"
#include "port/serial_port.h"
#include "port/serial_port_problem.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <new>
#include <string>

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

// One port as the connection opened it. The writes and the reader each hold
// it while they use it; whoever lets go last closes it.
struct SerialConnection::OpenedPort {
    explicit OpenedPort(const char* name)
        : port(name)
    {
    }
    SerialPort port;
    std::atomic<bool> lost{false};  // its loss has been told
    // The connection has let go of it (reopen or close): its end is no loss.
    std::atomic<bool> retired{false};
    // The reader has taken bytes from the port and not stamped them yet: to
    // a write that waits for silence they are talk, as unread bytes are.
    std::atomic<bool> taking{false};
};

// The reader thread of one open. Its mutex only hands ports over: it is never
// held across a wait on the port, a write, the sink or the trace.
struct SerialConnection::Reader {
    Reader(ReceiveSink* sink, const char* portName)
        : sink(sink),
          portName(portName)
    {
    }
    ReceiveSink* const sink;
    const std::string portName;  // for the trace
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<OpenedPort> next;     // the port to read next
    std::shared_ptr<OpenedPort> reading;  // the port read now
    std::atomic<bool> closing{false};     // the last close has begun
};

namespace {

// While the device is gone the reader looks again this often for the port the
// reopen brings (it is woken at once when one comes, or the close).
constexpr std::chrono::milliseconds kPortWaitLimit{1000};
// How long a reopen or the last close waits for the reader to let go of the
// port; it always does at once, its wait ends with stopWaits.
constexpr std::chrono::milliseconds kReaderLetGoLimit{5000};

}  // namespace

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
    std::shared_ptr<OpenedPort> port = openPort(true);
    if (!port)
        return 0;
    auto reader = std::make_shared<Reader>(sink_, texts_[PortName]);
    reader->next = port;
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        port_ = port;
    }
    auto thread = std::make_unique<LinkThread>();
    // The thread holds its reader's state: a thread that outlives the bounded
    // wait of the close touches nothing of the connection's.
    if (!thread->start([reader] { readPorts(*reader); })) {
        takePort();  // it closes with its last reference
        return 0;
    }
    ++readerStarts_;
    reader_ = std::move(reader);
    readerThread_ = std::move(thread);
    ++openCount_;
    return 1;
}

std::shared_ptr<SerialConnection::OpenedPort> SerialConnection::openPort(bool reportFailure)
{
    std::uint32_t rate = 0;
    if (!textsValid_ || !parseBaudRate(texts_[BaudRate], rate))
        return nullptr;
    std::shared_ptr<OpenedPort> opened(new (std::nothrow) OpenedPort(texts_[PortName]));
    if (!opened)
        return nullptr;
    SerialPort& port = opened->port;
    if (!port.isOpen() || port.lastError() != 0) {
        if (reportFailure)
            reportPortOpenFailed(texts_[PortName],
                                 portOpenProblem(texts_[PortName], port.lastError()));
        return nullptr;  // the port closes itself
    }
    // A setting the port rejects leaves the default in place.
    port.setBaudRate(rate);
    port.setLineFormat(parityFromText(texts_[Parity]), dataBitsFromText(texts_[DataBits]),
                       stopBitsFromText(texts_[StopBits]));
    port.setFlowControl(flowFlagsFromText(texts_[FlowControl]), 100, 100, 0x11, 0x13);
    return opened;
}

void SerialConnection::usePort(const std::shared_ptr<OpenedPort>& port)
{
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        port_ = port;
    }
    std::lock_guard<std::mutex> lock(reader_->mutex);
    reader_->next = port;
    reader_->changed.notify_all();
}

// The port leaves the connection under the write lock: a write under way
// ends before, and one that comes later fails at once. Its waits end without
// that lock, so the reader may itself be writing meanwhile.
std::shared_ptr<SerialConnection::OpenedPort> SerialConnection::takePort()
{
    std::shared_ptr<OpenedPort> port;
    {
        std::lock_guard<std::mutex> lock(writeMutex_);
        port = std::move(port_);
    }
    if (port) {
        port->retired = true;
        port->port.stopWaits();
    }
    return port;
}

// The device was lost: the port is closed and opened afresh, with the same
// settings, and handed to the reader, which waits for it. A device still
// missing is no problem of its own: its loss has been reported.
std::uint32_t SerialConnection::reopen()
{
    if (openCount_ == 0 || !reader_)
        return 0;
    releasePort();
    std::shared_ptr<OpenedPort> port = openPort(false);
    if (!port)
        return 0;
    usePort(port);
    return 1;
}

// The reader lets go of the lost port at once (its wait has ended, or
// stopWaits ends it); the port is closed once it has, so that the device
// opens again. A reader that somehow did not in time closes it itself when it
// lets go.
void SerialConnection::releasePort()
{
    std::shared_ptr<OpenedPort> port = takePort();
    if (!port || !reader_)
        return;
    bool letGo = false;
    {
        std::unique_lock<std::mutex> lock(reader_->mutex);
        if (reader_->next == port)
            reader_->next.reset();
        letGo = reader_->changed.wait_for(lock, kReaderLetGoLimit,
                                          [&] { return reader_->reading != port; });
    }
    // Closed here, before the reopen opens the device again (the open is
    // exclusive), not by whichever reference happens to go last.
    if (letGo)
        port->port.close();
    port.reset();
}

std::int32_t SerialConnection::close()
{
    if (openCount_ == 1)
        closePort();
    if (openCount_ > 0)
        --openCount_;
    return openCount_;
}

// The reader is told to end and its wait on the port ends at once; it is
// waited for with a bound (never inside DllMain, where LinkThread does not
// wait), then the port closes with its last reference.
void SerialConnection::closePort()
{
    std::shared_ptr<OpenedPort> port = takePort();
    if (std::shared_ptr<Reader> reader = std::move(reader_)) {
        {
            std::lock_guard<std::mutex> lock(reader->mutex);
            reader->closing = true;
            reader->next.reset();
            reader->changed.notify_all();
        }
        if (readerThread_ && !readerThread_->isCurrent())
            readerThread_->wait(kReaderLetGoLimit);
    }
    readerThread_.reset();  // one that did not end in time ends by itself
    if (!port)
        return;
    port.reset();
    // What the reader queued, up to its last line, reaches the file.
    flushQueuedTrace();
}

void SerialConnection::traceNote(const std::string& text)
{
    if (traceOn())
        writeTraceNote(texts_[PortName], text);
}

void SerialConnection::reportLost(ReceiveSink* sink, OpenedPort& port)
{
    if (port.lost.exchange(true))
        return;
    // A reader that ended unasked without the port finding its device gone
    // reports a failed port.
    if (sink != nullptr)
        sink->onConnectionLost(port.port.loss().value_or(PortLoss::Failed));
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
    // The last look at the port, right before the bytes go out: bytes it
    // still holds, or bytes the reader has taken and not yet stamped.
    if (onlyIfSilent && (port_->taking || port_->port.unreadInput() > 0)) {
        talking = true;
        return 0;
    }
    if (port_->port.write(bytes, count) < count) {
        // A telephone that does not drain its input is slow, not gone; only
        // a port whose device has gone is reported.
        std::shared_ptr<OpenedPort> gone;
        if (port_->port.loss())
            gone = port_;
        lock.unlock();
        if (gone)
            reportLost(sink_, *gone);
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
    return port_ && (port_->taking || port_->port.unreadInput() > 0);
}

const char* SerialConnection::settings()
{
    return texts_[PortName];
}

// The reader thread of one open: reads each port the connection hands it, one
// after the other, until the last close. While the device is gone it waits
// for the port that the reopen brings, or for the close.
void SerialConnection::readPorts(Reader& reader)
{
    for (;;) {
        std::shared_ptr<OpenedPort> port;
        {
            std::unique_lock<std::mutex> lock(reader.mutex);
            while (!reader.closing && !reader.next)
                reader.changed.wait_for(lock, kPortWaitLimit);
            if (reader.closing)
                return;
            port = std::move(reader.next);
            reader.reading = port;
        }
        readPort(reader, *port);
        // An end that neither a reopen nor the close asked for (a hang-up,
        // or any wait that failed) leaves the line deaf: it is reported as
        // the loss of the device, so that the link opens the port again.
        if (!port->retired && !reader.closing)
            reportLost(reader.sink, *port);
        std::shared_ptr<OpenedPort> done;
        {
            std::lock_guard<std::mutex> lock(reader.mutex);
            done = std::move(reader.reading);
            reader.changed.notify_all();
        }
        // The last reference closes the port, never under the lock.
        done.reset();
        port.reset();
    }
}

// Reads one port: sleeps until characters arrive, takes what is queued (at
// most one block) and hands it to the sink. It returns when the port's waits
// are stopped (a reopen or the close) or a wait fails, for example when the
// device hangs up; after that it does not touch the port again.
void SerialConnection::readPort(Reader& reader, OpenedPort& opened)
{
    SerialPort& port = opened.port;
    port.setEventMask(SerialPort::EventRxChar);
    if (!port.waitEvent())
        return;
    char buffer[ReadBlockSize + 1];  // room for the sink's terminator
    for (;;) {
        const std::uint32_t mask = port.eventResult(true);
        if (mask == 0)
            return;
        if (mask & SerialPort::EventRxChar) {
            opened.taking = true;
            const std::uint32_t count = port.read(buffer, ReadBlockSize, false);
            if (count > 0 && reader.sink != nullptr) {
                // The sink stamps their arrival before anything else. The
                // trace then only queues them, under a short lock and without
                // file I/O (a writer or the close writes the file); a command
                // written in answer to them waits for 100 ms of silence, so
                // their record still comes before its.
                reader.sink->onBytesReceived(buffer, count);
                opened.taking = false;
                if (traceOn())
                    queueTrace(reader.portName.c_str(), buffer, count, TRACE_RECEIVED);
            }
            opened.taking = false;
            if (!port.waitEvent())
                return;
        }
    }
}
