#include "link/serial_port.h"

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
