/*
 * Lends the caller's thread to a stored loop: start keeps the loop without running it, and run,
 * queued, stopped or waitEnded execute it later. The mutex guards the flags and the clock but is
 * released while the loop runs, because the loop calls back into now, idle and waitUntil, which
 * lock it again. The loop's result becomes ended_, which decides whether a later run resumes it or
 * start may replace it.
 */
#include "link/manual_executor.h"

#include <utility>

ManualExecutor::ManualExecutor(Runs runs)
    : runs_(runs),
      now_(Clock::now())
{
}

void ManualExecutor::run(std::chrono::milliseconds span)
{
    Loop loop;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_ || ended_ || running_)
            return;  // nothing to run, or the loop is running already
        running_ = true;
        runner_ = std::this_thread::get_id();
        // With a span of 50 ms, a timer due exactly 50 ms from now still fires, while one due at
        // 51 ms makes idle return false and the loop leaves.
        horizon_ = now_ + span;
        loop = loop_;
    }
    const bool ended = loop();
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    runner_ = std::thread::id();
    ended_ = ended;
}

bool ManualExecutor::start(Loop loop)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ && !ended_)
        return false;
    loop_ = std::move(loop);
    started_ = true;
    ended_ = false;
    return true;
}

bool ManualExecutor::waitEnded(std::chrono::milliseconds)
{
    run();  // a worker told to end finishes here
    std::lock_guard<std::mutex> lock(mutex_);
    return !started_ || ended_;
}

bool ManualExecutor::isCurrent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ && runner_ == std::this_thread::get_id();
}

LinkExecutor::Clock::time_point ManualExecutor::now() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

void ManualExecutor::moveTo(Clock::time_point to)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The maximum time point stands for no deadline, so it must not move the clock, and an earlier
    // time never turns it back.
    if (to != Clock::time_point::max() && to > now_)
        now_ = to;
}

void ManualExecutor::waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&,
                               Clock::time_point deadline)
{
    moveTo(deadline);
}

bool ManualExecutor::idle(std::unique_lock<std::mutex>&, std::condition_variable&,
                          Clock::time_point next)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (next == Clock::time_point::max() || next > horizon_)
            return false;
    }
    moveTo(next);
    return true;
}

void ManualExecutor::queued()
{
    if (runs_ == Runs::WhenQueued)
        run();
}

void ManualExecutor::stopped()
{
    run();
}
