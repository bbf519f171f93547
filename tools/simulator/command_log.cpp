/*
 * Keeps the received commands in a list that only grows, so an index stays valid once it has been
 * handed out. Adding a command wakes the waiters, and each of them searches the list again from
 * its own start index. Both waits share one locked search; waitNext also moves a shared cursor,
 * while waitFrom leaves it alone.
 */
#include "tools/simulator/command_log.h"

#include <cstdio>

namespace zk2::sim {

std::string escapedBytes(const std::string& bytes)
{
    std::string text;
    // Unsigned, because a negative char would pass the test for control characters and print more
    // than two hex digits.
    for (unsigned char c : bytes) {
        if (c == '\r')
            text += "\\r";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\\')
            text += "\\\\";
        else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

std::string describeCommand(const ReceivedCommand& command)
{
    std::string text = escapedBytes(command.text);
    if (command.whileSending)
        return text + " (while sending)";
    if (!command.gapSinceLastSentByte)
        return text + " (nothing sent before)";
    char quiet[48];
    std::snprintf(quiet, sizeof quiet, " (quiet %.1f ms)",
                  std::chrono::duration<double, std::milli>(*command.gapSinceLastSentByte).count());
    return text + quiet;
}

void CommandLog::add(ReceivedCommand command)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        commands_.push_back(std::move(command));
    }
    // Notified after the lock is released, so a woken waiter need not block on it at once.
    changed_.notify_all();
}

std::vector<ReceivedCommand> CommandLog::all() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::size_t CommandLog::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_.size();
}

bool CommandLog::matches(const std::string& pattern, const std::string& text)
{
    // "AT$REL*" compares the first 7 characters, so "AT$REL1" matches and the shorter "AT$RE" does
    // not; "*" alone matches every command.
    if (!pattern.empty() && pattern.back() == '*')
        return text.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
    return pattern == text;
}

std::optional<std::size_t> CommandLog::findLocked(std::size_t from,
                                                  const std::string& pattern) const
{
    for (std::size_t i = from; i < commands_.size(); ++i)
        if (matches(pattern, commands_[i].text))
            return i;
    return std::nullopt;
}

std::optional<std::size_t> CommandLog::waitLocked(std::unique_lock<std::mutex>& lock,
                                                  std::size_t from, const std::string& pattern,
                                                  std::chrono::milliseconds timeout)
{
    std::optional<std::size_t> found;
    // The predicate runs before the first sleep, so a command already in the log is found without
    // waiting. On a timeout the last search leaves the result empty.
    changed_.wait_for(lock, timeout,
                      [&] { return (found = findLocked(from, pattern)).has_value(); });
    return found;
}

std::optional<std::size_t> CommandLog::waitFrom(std::size_t from, const std::string& pattern,
                                                std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return waitLocked(lock, from, pattern, timeout);
}

bool CommandLog::waitNext(const std::string& pattern, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const std::optional<std::size_t> found = waitLocked(lock, cursor_, pattern, timeout);
    // A timeout leaves the cursor where it was. A match at index 4 moves it to 5, which also
    // passes over earlier commands that did not match.
    if (found)
        cursor_ = *found + 1;
    return found.has_value();
}

}  // namespace zk2::sim
