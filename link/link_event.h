#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// An automatic-reset event of one link. It exists between create() and
// destroy(); while it does not exist, set() has no effect and a wait fails at
// once. A successful wait consumes the signal. Every wait has a limit.
class LinkEvent {
public:
    enum class WaitResult {
        Set,
        TimedOut,
        Failed
    };

    // Makes the event exist, not set. An event that already exists is
    // replaced by a fresh one: a pending signal is dropped and waiters fail.
    void create();
    // The event no longer exists; a thread waiting on it wakes with Failed.
    void destroy();
    bool exists() const;

    void set();
    void reset();
    WaitResult wait(std::chrono::milliseconds limit);

private:
    // Ends the event that was (waiters fail, a pending signal is dropped)
    // and leaves one that exists or not.
    void replace(bool exists);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool exists_ = false;
    bool signalled_ = false;
    unsigned long generation_ = 0;  // changes whenever the event is created or destroyed
};
