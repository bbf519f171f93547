#pragma once
// SerialPort: one COM port, opened for exclusive use, configured for the
// telephone and read and written with bounded waits. One thread waits on the
// port for received characters: either a thread its owner runs (the
// connection's reader, which stays with the connection while ports come and
// go), woken at once by stopWaits, or the one thread bound to the port by
// startThread (the connection test).
//
// Windows: the COM port opened for overlapped I/O through its device path
// "\\.\COMn". Linux: the tty that ZK2_PREFIX/dosdevices/comN links to.
// Only port names of the form COM<digits> are accepted.

#include "port/port_loss.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

class SerialPort {
public:
    // Procedure of the bound thread; its result is the thread's exit code.
    using ThreadProcedure = std::uint32_t (*)(void* argument);

    // Line format values (the numbers are those of the Windows DCB).
    static constexpr std::uint8_t NoParity = 0;
    static constexpr std::uint8_t OddParity = 1;
    static constexpr std::uint8_t EvenParity = 2;
    static constexpr std::uint8_t OneStopBit = 0;
    static constexpr std::uint8_t TwoStopBits = 2;

    // Flags of setFlowControl.
    static constexpr std::uint32_t FlowDsrHandshake = 1;     // watch DSR, DTR as handshake
    static constexpr std::uint32_t FlowRtsCtsHandshake = 2;  // watch CTS, RTS as handshake
    static constexpr std::uint32_t FlowXonXoff = 16;         // XON/XOFF in both directions

    // Comm event: a character was received.
    static constexpr std::uint32_t EventRxChar = 0x0001;

    // Error codes recorded in lastError (Windows error numbers; the Linux
    // port maps its errno values onto them).
    static constexpr std::uint32_t ErrorInvalidFunction = 1;
    static constexpr std::uint32_t ErrorFileNotFound = 2;
    static constexpr std::uint32_t ErrorAccessDenied = 5;  // a COM port in use
    static constexpr std::uint32_t ErrorInvalidHandle = 6;
    static constexpr std::uint32_t ErrorBadCommand = 22;
    static constexpr std::uint32_t ErrorNotEnoughMemory = 8;
    static constexpr std::uint32_t ErrorGenFailure = 31;
    static constexpr std::uint32_t ErrorInvalidParameter = 87;
    static constexpr std::uint32_t ErrorInvalidName = 123;
    static constexpr std::uint32_t ErrorAlreadyExists = 183;
    static constexpr std::uint32_t ErrorOperationAborted = 995;
    static constexpr std::uint32_t ErrorIoPending = 997;
    static constexpr std::uint32_t ErrorDeviceNotConnected = 1167;
    static constexpr std::uint32_t ErrorDeviceRemoved = 1617;
    static constexpr std::uint32_t ErrorTimeout = 1460;

    // Opens the port and configures it with the defaults: 19200 baud, 8N1,
    // DTR/RTS handshake, 4096-byte queues, reads that return at once with
    // what has arrived, a write limit of 1000 ms, no status insertion,
    // received-character events, both queues purged.
    explicit SerialPort(const char* portName);
    ~SerialPort();  // closes the port if its owner has not
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool isOpen() const;
    std::uint32_t lastError() const { return lastError_.load(std::memory_order_relaxed); }
    // Whether the last failing step ran out of time (a write the telephone
    // did not take within the write limit): a slow device, not a broken one.
    bool timedOut() const { return lastError() == ErrorTimeout; }
    // Why the device behind the port was lost, once the port has found it
    // gone (a hang-up, the adapter pulled out); empty until then.
    std::optional<PortLoss> loss() const;

    // Configuration. Each clears lastError first; false on failure.
    bool setBaudRate(std::uint32_t rate);
    bool setLineFormat(std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits);
    bool setFlowControl(std::uint32_t flags, std::uint16_t xonLimit, std::uint16_t xoffLimit,
                        char xonChar, char xoffChar);
    bool setQueueSizes(std::uint32_t inputSize, std::uint32_t outputSize);
    bool setReadTimeouts(std::uint32_t interval, std::uint32_t multiplier, std::uint32_t constant);
    bool setWriteTimeouts(std::uint32_t multiplier, std::uint32_t constant);
    bool disableStatusInsertion();
    bool setEventMask(std::uint32_t mask);  // 0 ends a pending waitEvent
    bool purge();                           // discards both queues and aborts pending transfers

    // Reads into buffer; with exactCount false, at most what has arrived.
    // Never blocks waiting for the telephone. Returns the bytes read.
    std::uint32_t read(char* buffer, std::uint32_t count, bool exactCount);
    // Writes within the write limit. Returns the bytes written.
    std::uint32_t write(const char* buffer, std::uint32_t count);
    // Bytes received that no read has taken yet (0 when it cannot be told).
    std::uint32_t unreadInput();

    // Starts waiting for a comm event; true when completed or pending.
    bool waitEvent();
    // Result of the pending wait: the event mask, or 0 when the wait has not
    // completed (wait false), was ended by stopWaits or stopThread or failed
    // (a hang-up of the device records ErrorDeviceNotConnected in lastError
    // and why in loss).
    std::uint32_t eventResult(bool wait);

    // Ends the waits of the port at once, from any thread: a pending
    // eventResult returns 0, and from then on reads, waits and writes return
    // at once. The thread that waited is not waited for; its owner knows
    // when it has let go of the port. Only close releases the device.
    void stopWaits();

    // Starts the bound thread with `argument`, or the port itself when it is
    // null. A second start while the thread runs fails with
    // ErrorAlreadyExists.
    bool startThread(ThreadProcedure procedure, void* argument);
    // Ends the bound thread: wakes its wait at once (stopWaits), waits for it
    // to leave and returns its exit code (0 when no thread was bound).
    std::uint32_t stopThread();

    // Stops the thread, purges and releases the device. Idempotent.
    void close();

private:
    // The configuration every port starts with (see the constructor).
    void applyDefaults();
    // The device has gone: records why, and ErrorDeviceNotConnected in
    // lastError.
    void deviceLost(PortLoss why);

    struct State;  // the platform's handles
    std::unique_ptr<State> state_;
    std::atomic<std::uint32_t> lastError_{0};
    static constexpr std::uint8_t kNoLoss = 0xFF;
    std::atomic<std::uint8_t> loss_{kNoLoss};  // a PortLoss once the device has gone
};
