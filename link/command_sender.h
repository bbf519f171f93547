#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

#include "tapi/tapi_types.h"

class LinkEvent;
class TspConnection;

// Writes the link's commands, one at a time: formatting, the wait for the
// telephone to fall silent and the write happen under one lock, whether the
// command comes from a TAPI thread or from the reader thread.
class CommandSender {
public:
    // The command with CR, LF and terminator.
    static constexpr std::size_t kBufferSize = 80;
    // Silence from the telephone that every command waits for.
    static constexpr std::chrono::milliseconds kQuietPeriod{100};
    // A telephone that never falls silent delays a command at most this long.
    static constexpr std::chrono::milliseconds kQuietWaitLimit{3000};

    // Results: 0 when every byte was written, PHONEERR_OPERATIONFAILED when the
    // command does not fit the buffer or fewer bytes were written, -1 when
    // there is no connection.
    LONG send(TspConnection* connection, LinkEvent& messageEvent, const char* format,
              int number = 0, const char* text = nullptr);

    // Returns once no bytes have arrived for kQuietPeriod (at once when the
    // event does not exist), or after kQuietWaitLimit at the latest.
    static void waitQuiet(LinkEvent& messageEvent);

private:
    std::mutex mutex_;
    char buffer_[kBufferSize] = {};
};
