#include "tools/host_console/event_log.h"

void EventLog::setListener(Listener listener)
{
    std::lock_guard<std::mutex> guard(listenerMutex_);
    listener_ = std::move(listener);
}

void EventLog::add(HostEvent event)
{
    if (event.time.empty()) {
        event.time = hostTimestamp();
    }
    {
        // Printing happens in the order events are added: the listener lock
        // is taken before the event becomes visible to waiters.
        std::lock_guard<std::mutex> printGuard(listenerMutex_);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            events_.push_back(event);
        }
        if (listener_) {
            listener_(event);
        }
    }
    changed_.notify_all();
}

bool EventLog::waitFor(const EventPattern& pattern, std::chrono::milliseconds limit,
                       HostEvent* found)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t scanned = cursor_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        for (; scanned < events_.size(); ++scanned) {
            if (pattern.matches(events_[scanned])) {
                if (found != nullptr) {
                    *found = events_[scanned];
                }
                cursor_ = scanned + 1;
                return true;
            }
        }
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
            scanned == events_.size()) {
            return false;
        }
    }
}

std::size_t EventLog::countAfterCursor(const EventPattern& pattern) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    std::size_t count = 0;
    for (std::size_t i = cursor_; i < events_.size(); ++i) {
        count += pattern.matches(events_[i]) ? 1 : 0;
    }
    return count;
}

std::vector<HostEvent> EventLog::snapshot() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return events_;
}
