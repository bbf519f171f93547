// DeliveryGate: the door through which a line's messages and completions
// reach TAPI, one thread at a time, and which TSPI_lineCloseCall and
// TSPI_lineClose pass too, so that nothing for a call or line arrives after
// its close returned.
//
// The thread inside may enter again (TAPI calls the provider from inside its
// callbacks). A thread waiting to deliver gives up as soon as what it
// carries is for no one (its line closed meanwhile): a close from inside a
// callback never has to wait for it, and it never waits for that callback.
//
// The gate also knows which threads are inside a TAPI callback right now:
// there, nothing may wait for another thread of the provider.
//
// Threads and lock: any thread of the line (TAPI's, the link's parser and
// writer threads) enters it, never while holding the line lock; it has a
// lock of its own, held only inside its operations.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class DeliveryGate {
public:
    // Enters the gate, waiting while another thread is inside, unless
    // `giveUp` (asked without any lock of the gate held) says the wait is
    // for nothing; false then. An empty giveUp waits until the gate is free.
    bool enter(const std::function<bool()>& giveUp = {});
    void leave();
    // Waiters look at their giveUp again.
    void wakeWaiters();

    // Whether the calling thread is inside a TAPI callback of any line.
    static bool inCallback();
    // Marks the calling thread as inside a TAPI callback while it lives.
    class Callback {
    public:
        Callback();
        ~Callback();
        Callback(const Callback&) = delete;
        Callback& operator=(const Callback&) = delete;
    };

    // Holds the gate for a scope.
    class Inside {
    public:
        explicit Inside(DeliveryGate& gate)
            : gate_(gate),
              entered_(gate.enter())
        {
        }
        ~Inside()
        {
            if (entered_)
                gate_.leave();
        }
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        DeliveryGate& gate_;
        bool entered_;
    };

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread::id owner_{};
    int depth_ = 0;
    std::uint64_t wakes_ = 0;
};
