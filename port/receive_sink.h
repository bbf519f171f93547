#pragma once
// ReceiveSink: where a connection's reader thread hands every block of bytes
// it has read from the telephone. The telephone link implements it.

#include "port/port_loss.h"

#include <cstdint>

class ReceiveSink {
public:
    virtual ~ReceiveSink() = default;

    // Called on the connection's reader thread with the bytes just read.
    // The buffer has room for one more byte after `count`, so the receiver
    // may put a terminating zero there. Never called with count 0.
    virtual void onBytesReceived(char* bytes, std::uint32_t count) = 0;

    // Called once per opened port when the device has gone (hang-up, the
    // adapter pulled), with why: on the reader thread as its last call, or on
    // the thread whose write found the device gone. Nothing more arrives
    // until the port is opened again. Not called when the connection closes.
    // The receiver must not wait here.
    virtual void onConnectionLost(PortLoss reason) { static_cast<void>(reason); }
};
