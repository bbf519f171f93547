// The ordered record of everything the host console saw. TAPI's callbacks,
// the telephone's wire and the console add events from several threads;
// scenarios wait for the next event that matches a pattern, with an upper
// bound on the wait.
//
// Listeners (the printed log, the sequence diagram) see the events in the
// order they happened, not the order they were added: a line from the
// telephone is reported once its last byte has left, a moment after the
// provider may already have reported what it caused. So each event is held
// back for a short while and handed on sorted by its time; timestamps
// handed on never decrease.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "tools/host_console/host_event.h"

class EventLog {
public:
    using Listener = std::function<void(const HostEvent&)>;

    // holdBack 0: listeners see each event at once, in the order added.
    explicit EventLog(std::chrono::milliseconds holdBack = std::chrono::milliseconds(0));
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Listeners run on the log's own thread (or in add() without a hold-back),
    // one event at a time; they must not add events themselves. Add them
    // before the first event.
    void addListener(Listener listener);

    void add(HostEvent event);

    // Keeps the place of an event that happened at `at` but is added later
    // (a TAPI message that is decoded on another thread): nothing after it
    // is handed on until add(event, ticket) fills the place.
    std::uint64_t reserve(HostEvent::Clock::time_point at);
    void add(HostEvent event, std::uint64_t ticket);

    // Hands every event held back to the listeners now.
    void flush();

    // Waits for the first event after the last one a wait returned (the
    // cursor) that matches; on success it becomes the new cursor. Events
    // that are passed over stay passed over, so successive waits check
    // that things happened in order.
    bool waitFor(const EventPattern& pattern, std::chrono::milliseconds limit, HostEvent* found);

    // Pauses for `time`; false when interrupted.
    bool pause(std::chrono::milliseconds time);

    // Ends every wait and pause at once, and every later one (the console
    // is stopping).
    void interrupt();

    // Events after the cursor that match, without moving it.
    std::size_t countAfterCursor(const EventPattern& pattern) const;

    std::vector<HostEvent> snapshot() const;

private:
    using Key = std::pair<HostEvent::Clock::time_point, std::uint64_t>;

    void deliverLoop();
    // Hands on the held events that are due (all when `all`); call with
    // heldMutex_ locked, which it releases while listeners run.
    void deliverDue(std::unique_lock<std::mutex>& lock, bool all);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<HostEvent> events_;
    std::size_t cursor_ = 0;
    bool interrupted_ = false;

    const std::chrono::milliseconds holdBack_;
    std::vector<Listener> listeners_;
    std::mutex deliverMutex_;  // one delivery at a time, in order
    std::mutex heldMutex_;
    std::condition_variable heldChanged_;
    struct Held {
        HostEvent event;
        bool ready = false;  // false: a reserved place not filled yet
    };
    void hold(HostEvent event, std::uint64_t ticket);
    std::map<Key, Held> held_;
    std::map<std::uint64_t, HostEvent::Clock::time_point> reserved_;  // ticket -> its time
    std::uint64_t nextSequence_ = 0;
    HostEvent::Clock::time_point lastDelivered_{};
    bool stopping_ = false;
    std::thread deliverer_;
};
