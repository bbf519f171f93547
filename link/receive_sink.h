#pragma once
// ReceiveSink: where a connection's reader thread hands every block of bytes
// it has read from the telephone. The telephone link implements it.

#include <cstdint>

class ReceiveSink {
public:
    virtual ~ReceiveSink() = default;

    // Called on the connection's reader thread with the bytes just read.
    // The buffer has room for one more byte after `count`, so the receiver
    // may put a terminating zero there. Never called with count 0.
    virtual void onBytesReceived(char* bytes, std::uint32_t count) = 0;

    // The device behind the connection is gone (unplugged, switched off, the
    // adapter removed); `error` is the port's last error. Called once per
    // opened port, on the reader thread or on the thread whose write failed;
    // the receiver must not wait here.
    virtual void onConnectionLost(std::uint32_t error) { static_cast<void>(error); }
};
