/*
 * Formats a command, waits for silence and writes the result in one call. Because the lock covers
 * the wait too, a sender may also sit through the waits of those ahead of it.
 */
#include "link/command_sender.h"

#include <cstdint>

#include "link/command_set.h"
#include "link/link_event.h"
#include "link/tsp_connection.h"

LONG CommandSender::send(TspConnection* connection, LinkEvent& messageEvent, const char* format,
                         int number, const char* text)
{
    if (connection == nullptr)
        return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    const int length = formatCommand(buffer_, sizeof buffer_, format, number, text);
    if (length < 0)
        return PHONEERR_OPERATIONFAILED;
    buffer_[length] = '\r';
    buffer_[length + 1] = '\n';
    buffer_[length + 2] = '\0';
    // The terminator is not sent: "ATI0" gives a count of 6.
    const auto count = static_cast<std::uint32_t>(length + 2);
    waitQuiet(messageEvent);
    return connection->write(buffer_, count) == count ? 0 : PHONEERR_OPERATIONFAILED;
}

void CommandSender::waitQuiet(LinkEvent& messageEvent)
{
    const auto giveUp = std::chrono::steady_clock::now() + kQuietWaitLimit;
    // Each signal restarts the quiet period; TimedOut and Failed both end the loop.
    while (messageEvent.wait(kQuietPeriod) == LinkEvent::WaitResult::Set) {
        if (std::chrono::steady_clock::now() >= giveUp)
            return;
    }
}
