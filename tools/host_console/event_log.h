// The ordered record of everything the host console saw. TAPI's callbacks
// and the console add events from several threads; scenarios wait for the
// next event that matches a pattern, with an upper bound on the wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "tools/host_console/host_event.h"

class EventLog {
public:
    using Listener = std::function<void(const HostEvent&)>;

    // The listener sees every event as it is added (the console prints it).
    // It runs under the listener lock only, so waiters are not held up; it
    // must not add events itself.
    void setListener(Listener listener);

    void add(HostEvent event);

    // Waits for the first event after the last one a wait returned (the
    // cursor) that matches; on success it becomes the new cursor. Events
    // that are passed over stay passed over, so successive waits check
    // that things happened in order.
    bool waitFor(const EventPattern& pattern, std::chrono::milliseconds limit, HostEvent* found);

    // Events after the cursor that match, without moving it.
    std::size_t countAfterCursor(const EventPattern& pattern) const;

    std::vector<HostEvent> snapshot() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HostEvent> events_;
    std::size_t cursor_ = 0;
    Listener listener_;
    std::mutex listenerMutex_;
};
