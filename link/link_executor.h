#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "port/link_thread.h"

// Where a worker of the link (the writer, the parser) runs its loop, and the
// clock its waits are measured by.
//
// The product runs each worker on a thread of its own for one open of the
// link (ThreadExecutor). A harness that plays the telephone on its own thread
// injects a ManualExecutor (link/manual_executor.h) instead: the loop runs on
// the harness's thread when it asks, and time is the executor's own. The
// workers are written once, against this interface, for both.
class LinkExecutor {
public:
    using Clock = std::chrono::steady_clock;
    // The worker's loop: handles what there is, waits only through the
    // executor, and returns true once it has been told to end and has ended.
    // It returns false when it stops only because idle() said so.
    using Loop = std::function<bool()>;

    virtual ~LinkExecutor() = default;

    // Begins `loop` for one open; false while the loop of the last open has
    // not ended, or when no thread can be made.
    virtual bool start(Loop loop) = 0;
    // Waits at most `limit` for the loop to end; true when none runs.
    virtual bool waitEnded(std::chrono::milliseconds limit) = 0;
    // Whether the caller is the one running the loop.
    virtual bool isCurrent() const = 0;
    virtual Clock::time_point now() const = 0;

    // Waits on `changed`, whose mutex `lock` holds, until it is notified or
    // `deadline` has come (a wait may end early; the caller looks again).
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                           Clock::time_point deadline) = 0;
    // The loop has nothing to do before `next` (Clock::time_point::max()
    // when nothing is due at all): true to look again after waiting, false to
    // return from the loop now.
    virtual bool idle(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                      Clock::time_point next) = 0;

    // Work was queued, or the worker was told to end; called without the
    // owner's lock. A thread of its own has been notified already.
    virtual void queued() {}
    virtual void stopped() {}
};

// Each open's loop on a new thread, once the last one has ended.
class ThreadExecutor final : public LinkExecutor {
public:
    bool start(Loop loop) override;
    bool waitEnded(std::chrono::milliseconds limit) override;
    bool isCurrent() const override;
    Clock::time_point now() const override;
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                   Clock::time_point deadline) override;
    bool idle(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
              Clock::time_point next) override;

private:
    LinkWorker worker_;
};
