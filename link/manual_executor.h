#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "link/link_executor.h"

// A link worker without a thread of its own, for a harness that plays the
// telephone on its own thread (tests, fuzzers): the loop runs on the
// harness's thread, and time is the executor's own clock, which only waits
// move on.
//
// - A wait inside the loop passes at once: the clock moves on to its
//   deadline. A quiet period is over in no time, and a condition that does
//   not hold now never will (nothing else runs meanwhile).
// - The loop runs when run() is called (Runs::WhenAsked), or also as soon as
//   work is queued (Runs::WhenQueued), on the caller's thread; a call made
//   from inside the loop itself does nothing, the running loop picks the
//   work up.
// - A worker told to end finishes at once, on the caller's thread, unless
//   the caller is inside the loop.
class ManualExecutor final : public LinkExecutor {
public:
    enum class Runs {
        WhenAsked,
        WhenQueued,
    };

    explicit ManualExecutor(Runs runs = Runs::WhenAsked);

    // Runs the loop until it has nothing to do; timers due within `span` of
    // the clock fire, the clock moving on to each of them.
    void run(std::chrono::milliseconds span = std::chrono::milliseconds{0});

    bool start(Loop loop) override;
    bool waitEnded(std::chrono::milliseconds limit) override;
    bool isCurrent() const override;
    Clock::time_point now() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                   Clock::time_point deadline) override;
    bool idle(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
              Clock::time_point next) override;
    void queued() override;
    void stopped() override;

private:
    void moveTo(Clock::time_point to);

    const Runs runs_;
    mutable std::mutex mutex_;
    Loop loop_;
    bool started_ = false;
    bool ended_ = false;
    bool running_ = false;
    std::thread::id runner_;
    Clock::time_point now_;
    Clock::time_point horizon_;
};
