#pragma once
// SerialConnection: a line's connection to its telephone over a COM port.
// It keeps the line's six port settings as texts, opens the port on the first
// open request and closes it with the last close, writes commands to it and
// runs the reader thread that hands received bytes to the link.

#include "link/receive_sink.h"
#include "link/tsp_connection.h"
#include "tapi/tapi_types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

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

private:
    static std::uint32_t readerThread(void* connection);
    std::uint32_t writeIfSilent(const char* bytes, std::uint32_t count, bool onlyIfSilent,
                                bool& talking);
    void openPort(bool reportFailure);
    void closePort();
    // Tells the sink once per opened port that its device is gone.
    void reportLost();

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
    std::unique_ptr<SerialPort> port_;
    SerialPort* readerPort_ = nullptr;  // the port the reader thread reads
    // Set before the reader is stopped: its end is then no loss.
    std::atomic<bool> readerStopping_{false};
    std::atomic<bool> lost_{false};
};
