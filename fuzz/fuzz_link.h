// FuzzLink: the telephone link exactly as the provider builds it, except for
// the handshake at open and the threads of the writer and the parser. The
// handshake waits for the telephone's answer on the reader thread; under the
// fuzzer the input plays the telephone on the calling thread, so the link
// starts as after a check that succeeded. The writer and the parser run on
// manual executors on the same thread: received bytes are parsed as they are
// handed over, and pump() writes what is queued. Time is the executors' own:
// no command waits for real silence, and each pump lets the longest time
// limit pass, so a request that waits for a conference report gives up at
// the next pump.
#pragma once

#include <chrono>
#include <memory>

#include "link/at_phone_device.h"
#include "link/manual_executor.h"

class FuzzLink : public AtPhoneDevice {
public:
    explicit FuzzLink(TspConnection* connection)
        : FuzzLink(connection, new ManualExecutor(ManualExecutor::Runs::WhenAsked))
    {
    }

    LONG open() override { return lifecycle().openWithoutHandshake(); }
    // The close's last command is written at once.
    LONG close() override
    {
        const LONG result = AtPhoneDevice::close();
        pump();
        return result;
    }
    // Writes the commands queued so far.
    void pump() { writer_->run(kTimeThatPasses); }

private:
    static constexpr std::chrono::milliseconds kTimeThatPasses{20000};

    // The link owns the executor from here on.
    FuzzLink(TspConnection* connection, ManualExecutor* writer)
        : AtPhoneDevice(connection, nullptr, std::unique_ptr<LinkExecutor>(writer),
                        std::make_unique<ManualExecutor>(ManualExecutor::Runs::WhenQueued)),
          writer_(writer)
    {
    }

    ManualExecutor* writer_;  // owned by the link's writer
};
