#include "port/serial_port.h"

void SerialPort::applyDefaults()
{
    setBaudRate(19200);
    setLineFormat(NoParity, 8, OneStopBit);
    setFlowControl(FlowDsrHandshake | FlowRtsCtsHandshake, 100, 100, 0x11, 0x13);
    setQueueSizes(4096, 4096);
    setReadTimeouts(0xFFFFFFFFu, 0, 0);  // a read returns at once with what has arrived
    setWriteTimeouts(0, 1000);           // a write waits at most about one second
    // Drivers that do not support this request (Wine, some USB-serial
    // adapters) insert no escapes either; the port stays usable.
    disableStatusInsertion();
    setEventMask(EventRxChar);
    purge();
    // The configuration's results are not held against the port: the line's
    // own settings follow.
    lastError_ = 0;
}

void SerialPort::deviceLost(PortLoss why)
{
    loss_.store(static_cast<std::uint8_t>(why), std::memory_order_relaxed);
    lastError_ = ErrorDeviceNotConnected;
}

std::optional<PortLoss> SerialPort::loss() const
{
    const std::uint8_t loss = loss_.load(std::memory_order_relaxed);
    if (loss == kNoLoss)
        return std::nullopt;
    return static_cast<PortLoss>(loss);
}
