// FuzzLink: the telephone link exactly as the provider builds it, except for
// the handshake at open and the writer's thread. The handshake waits for the
// telephone's answer on the reader thread; under the fuzzer the input plays
// the telephone on the calling thread, so the link starts as after a check
// that succeeded. The writer is driven by hand on the same thread (pump):
// no command waits for silence, and a request that waits for a conference
// report gives up at the next pump.
#pragma once

#include "link/at_phone_device.h"

class FuzzLink : public AtPhoneDevice {
public:
    explicit FuzzLink(TspConnection* connection)
        : AtPhoneDevice(connection)
    {
        driveWriterByHand();
    }

    LONG open() override { return openWithoutHandshake(); }
    // Writes the commands queued so far.
    void pump() { runWriter(); }
};
