// FuzzLink: the telephone link exactly as the provider builds it, except for
// the handshake at open. That handshake waits for the telephone's silence
// and its answer on the reader thread; under the fuzzer the input plays the
// telephone on the calling thread, so the link starts as after a check that
// succeeded. Without the open's events no command waits for silence, and a
// request that waits for a conference report gives up at once.
#pragma once

#include "link/at_phone_device.h"

class FuzzLink : public AtPhoneDevice {
public:
    using AtPhoneDevice::AtPhoneDevice;

    LONG open() override { return 0; }
};
