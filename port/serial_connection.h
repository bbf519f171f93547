#pragma once
// SerialConnection: a line's connection to its telephone over a COM port.
// It keeps the line's six port settings as texts, opens the port on the first
// open request and closes it with the last close, writes commands to it and
// runs the reader thread that hands received bytes to the link.
//
// The reader thread lives exactly one open: it starts with the first open and
// ends with the last close. A lost device does not end it: it waits for the
// port that reopen brings and reads that one.

#include "port/receive_sink.h"
#include "port/tsp_connection.h"
#include "tapi/tapi_types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class LinkThread;
class SerialPort;

class SerialConnection : public TspConnection {
public:
    // Width of each settings text, terminator included.
    static constexpr std::uint32_t TextSize = 20;
    // Bytes the reader takes from the port per wake-up.
    static constexpr std::uint32_t ReadBlockSize = 1024;

    // Texts longer than TextSize - 1 characters are refused: the connection
    // then never opens. `moduleInstance` is the library's instance handle.
    SerialConnection(HINSTANCE moduleInstance, ReceiveSink* sink, const char* portName,
                     const char* baudRate, const char* parity, const char* dataBits,
                     const char* stopBits, const char* flowControl);
    ~SerialConnection() override;
    SerialConnection(const SerialConnection&) = delete;
    SerialConnection& operator=(const SerialConnection&) = delete;

    std::uint32_t open() override;
    std::int32_t close() override;
    std::uint32_t write(const char* bytes, std::uint32_t count) override;
    std::uint32_t writeWhenSilent(const char* bytes, std::uint32_t count, bool& talking) override;
    bool inputWaiting() override;
    std::uint32_t reopen() override;
    const char* settings() override;
    void traceNote(const std::string& text) override;

    std::int32_t openCount() const { return openCount_; }
    // Reader threads this connection has started: one per open, however
    // often the device was lost and its port opened again.
    std::uint32_t readerStarts() const { return readerStarts_; }

private:
    struct OpenedPort;  // one port as opened, shared with the reader
    struct Reader;      // what the reader thread of one open shares with it

    static void readPorts(Reader& reader);
    static void readPort(Reader& reader, OpenedPort& opened);
    // Tells the sink once per opened port that its device is gone, and why.
    static void reportLost(ReceiveSink* sink, OpenedPort& port);

    std::uint32_t writeIfSilent(const char* bytes, std::uint32_t count, bool onlyIfSilent,
                                bool& talking);
    std::shared_ptr<OpenedPort> openPort(bool reportFailure);
    // Gives a new port to the writes and to the reader.
    void usePort(const std::shared_ptr<OpenedPort>& port);
    // Takes the port away from the writes; its end is no loss from then on.
    std::shared_ptr<OpenedPort> takePort();
    // The port of a lost device goes: the reader lets go of it first.
    void releasePort();
    // The last close: the reader ends, then the port is closed.
    void closePort();

    enum Text {
        PortName,
        BaudRate,
        Parity,
        DataBits,
        StopBits,
        FlowControl,
        TextCount
    };

    ReceiveSink* sink_;
    std::int32_t openCount_ = 0;
    char texts_[TextCount][TextSize] = {};
    bool textsValid_ = true;
    // Writes and the close take turns (a write from any thread, also the
    // reader's).
    std::mutex writeMutex_;
    std::shared_ptr<OpenedPort> port_;
    // The reader of the current open, from the first open to the last close.
    std::shared_ptr<Reader> reader_;
    std::unique_ptr<LinkThread> readerThread_;
    std::atomic<std::uint32_t> readerStarts_{0};
};
