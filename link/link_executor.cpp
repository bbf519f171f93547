/*
 * Runs a worker's loop on a real thread, with the steady clock and real condition variable waits.
 */
#include "link/link_executor.h"

#include <utility>

bool ThreadExecutor::start(Loop loop)
{
    // The loop's result is dropped: idle() here never returns false, so the loop is not asked to
    // stop early.
    return worker_.start([loop = std::move(loop)] { loop(); });
}

bool ThreadExecutor::waitEnded(std::chrono::milliseconds limit)
{
    return worker_.waitEnded(limit);
}

bool ThreadExecutor::isCurrent() const
{
    return worker_.isCurrent();
}

LinkExecutor::Clock::time_point ThreadExecutor::now() const
{
    return Clock::now();
}

void ThreadExecutor::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                               Clock::time_point deadline)
{
    changed.wait_until(lock, deadline);
}

bool ThreadExecutor::idle(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                          Clock::time_point next)
{
    // max() means nothing is due, so only a notification ends this wait.
    if (next == Clock::time_point::max())
        changed.wait(lock);
    else
        changed.wait_until(lock, next);
    return true;
}
