/*
 * Each added event goes two ways: into events_, which scenario waits scan by cursor, and into
 * held_, a map sorted by time, from which the listeners are served. mutex_ guards the first,
 * heldMutex_ the second, and deliverMutex_ lets one delivery run at a time. With a hold-back, a
 * separate thread hands on what has become due; without one, the adding thread delivers at once. A
 * reserved place at the front of the map stops delivery until its event arrives.
 */
#include "tools/host_console/event_log.h"

EventLog::EventLog(std::chrono::milliseconds holdBack)
    : holdBack_(holdBack)
{
    if (holdBack_.count() > 0) {
        deliverer_ = std::thread([this] { deliverLoop(); });
    }
}

EventLog::~EventLog()
{
    {
        std::lock_guard<std::mutex> guard(heldMutex_);
        stopping_ = true;
    }
    heldChanged_.notify_all();
    if (deliverer_.joinable()) {
        deliverer_.join();
    }
    flush();
}

void EventLog::addListener(Listener listener)
{
    std::lock_guard<std::mutex> guard(deliverMutex_);
    listeners_.push_back(std::move(listener));
}

std::uint64_t EventLog::reserve(HostEvent::Clock::time_point at)
{
    std::lock_guard<std::mutex> guard(heldMutex_);
    // Reserved places and ordinary events draw on one counter, so keys with equal times still
    // differ and sort in the order they were numbered.
    const std::uint64_t ticket = nextSequence_++;
    held_.emplace(Key{at, ticket}, Held{});
    reserved_.emplace(ticket, at);
    return ticket;
}

void EventLog::add(HostEvent event)
{
    hold(std::move(event), 0);
}

void EventLog::add(HostEvent event, std::uint64_t ticket)
{
    // Ticket 0 is a real ticket, so it travels as 1; hold() takes 0 to mean no reservation.
    hold(std::move(event), ticket + 1);
}

// ticket: 0 for a new place, else the reserved ticket + 1.
void EventLog::hold(HostEvent event, std::uint64_t ticket)
{
    if (event.at == HostEvent::Clock::time_point{}) {
        event.at = HostEvent::Clock::now();
    }
    {
        std::lock_guard<std::mutex> guard(heldMutex_);
        auto reserved = ticket != 0 ? reserved_.find(ticket - 1) : reserved_.end();
        if (reserved != reserved_.end()) {
            event.at = reserved->second;
            event.time = hostTimestamp(event.at);
            held_[Key{reserved->second, ticket - 1}] = Held{event, true};
            reserved_.erase(reserved);
        } else {
            event.time = hostTimestamp(event.at);
            held_.emplace(Key{event.at, nextSequence_++}, Held{event, true});
        }
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // events_ keeps the order of adding, so a wait meets a late event where it arrived, not at
        // its reserved time.
        events_.push_back(std::move(event));
    }
    changed_.notify_all();
    if (holdBack_.count() > 0) {
        heldChanged_.notify_all();
    } else {
        flush();
    }
}

void EventLog::flush()
{
    std::unique_lock<std::mutex> lock(heldMutex_);
    deliverDue(lock, true);
}

void EventLog::deliverDue(std::unique_lock<std::mutex>& lock, bool all)
{
    const auto now = HostEvent::Clock::now();
    // An unfilled place at the front ends the loop even when `all` is set. With a hold-back of 200
    // ms, an event of 12:00:01.000 is due at 12:00:01.200.
    while (!held_.empty() && held_.begin()->second.ready &&
           (all || held_.begin()->first.first + holdBack_ <= now)) {
        HostEvent event = std::move(held_.begin()->second.event);
        held_.erase(held_.begin());
        // Something reported later than the hold-back allows prints at the
        // time of what was printed before it, so that times never go back.
        if (event.at < lastDelivered_) {
            // An event of 01.100 that follows one printed at 01.250 goes out as 01.250; the copy
            // in events_ keeps its own time.
            event.at = lastDelivered_;
            event.time = hostTimestamp(event.at);
        }
        lastDelivered_ = event.at;
        // Listeners run without the held lock, so that adding never waits
        // for printing; the delivery lock, taken before the held lock is
        // let go, keeps deliveries in the order they were taken out.
        std::unique_lock<std::mutex> order(deliverMutex_);
        lock.unlock();
        for (const Listener& listener : listeners_) {
            listener(event);
        }
        // Let go before heldMutex_ is taken again: another thread may hold that one while waiting
        // for deliverMutex_, and the two would block each other.
        order.unlock();
        lock.lock();
    }
}

void EventLog::deliverLoop()
{
    std::unique_lock<std::mutex> lock(heldMutex_);
    while (!stopping_) {
        deliverDue(lock, false);
        if (held_.empty() || !held_.begin()->second.ready) {
            heldChanged_.wait(lock);
        } else {
            heldChanged_.wait_until(lock, held_.begin()->first.first + holdBack_);
        }
    }
}

bool EventLog::waitFor(const EventPattern& pattern, std::chrono::milliseconds limit,
                       HostEvent* found)
{
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t scanned = cursor_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!interrupted_) {
        for (; scanned < events_.size(); ++scanned) {
            if (pattern.matches(events_[scanned])) {
                if (found != nullptr) {
                    *found = events_[scanned];
                }
                // With the cursor at 3 and a match at index 5, it moves to 6. A failed wait leaves
                // it at 3, so the next wait sees the same events again.
                cursor_ = scanned + 1;
                return true;
            }
        }
        // Events that arrived by the time of the timeout are still scanned before giving up, so a
        // limit of 0 checks what is already there.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout &&
            scanned == events_.size()) {
            return false;
        }
    }
    return false;
}

bool EventLog::pause(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Added events wake this wait too; the predicate sends it back to sleep for the rest of the
    // time.
    return !changed_.wait_for(lock, time, [this] { return interrupted_; });
}

void EventLog::interrupt()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        interrupted_ = true;
    }
    changed_.notify_all();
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
