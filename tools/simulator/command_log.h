#pragma once
// CommandLog: every command the PC sent, in order, with its arrival time and
// how long the telephone had been silent before it, and bounded waits for a
// command to arrive. Thread-safe.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zk2::sim {

struct ReceivedCommand {
    std::string text;  // the command line without CR/LF
    std::chrono::steady_clock::time_point time;
    // Time from the telephone's last byte (the moment it was handed to the
    // line) to the command's arrival; none while the telephone has sent
    // nothing on this tty. A real telephone may drop a command that arrives
    // less than 100 ms after it last spoke.
    std::optional<std::chrono::steady_clock::duration> gapSinceLastSentByte;
    // The command arrived while the telephone was part-way through a line.
    bool whileSending = false;

    // The command arrived while the telephone spoke or less than `quiet`
    // after it last did.
    bool brokeSilence(std::chrono::steady_clock::duration quiet) const
    {
        return whileSending || (gapSinceLastSentByte && *gapSinceLastSentByte < quiet);
    }
};

// The command as the log prints it: its text (with \r \n \xNN escapes) and the
// silence before it, e.g. "AT$ANS0 (quiet 104.2 ms)", "AT$REL1 (while sending)".
std::string describeCommand(const ReceivedCommand& command);

// Printable form of raw bytes: \r, \n, \\ and \xNN escapes.
std::string escapedBytes(const std::string& bytes);

class CommandLog {
public:
    void add(ReceivedCommand command);
    std::vector<ReceivedCommand> all() const;
    std::size_t size() const;

    // Exact text, or a prefix when the pattern ends in '*'.
    static bool matches(const std::string& pattern, const std::string& text);

    // Index of the first match at or after `from` within the timeout.
    std::optional<std::size_t> waitFrom(std::size_t from, const std::string& pattern,
                                        std::chrono::milliseconds timeout);
    // The next match after the previous one found by waitNext.
    bool waitNext(const std::string& pattern, std::chrono::milliseconds timeout);

private:
    std::optional<std::size_t> findLocked(std::size_t from, const std::string& pattern) const;
    // Waits, with the lock held by `lock`, for a match at or after `from`.
    std::optional<std::size_t> waitLocked(std::unique_lock<std::mutex>& lock, std::size_t from,
                                          const std::string& pattern,
                                          std::chrono::milliseconds timeout);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedCommand> commands_;
    std::size_t cursor_ = 0;
};

}  // namespace zk2::sim
