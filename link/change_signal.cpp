/*
 * Numbers each change under a mutex, so a waiter can tell one it missed.
 */
#include "link/change_signal.h"

std::uint64_t ChangeSignal::generation() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

void ChangeSignal::notifyAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
    changed_.notify_all();
}

bool ChangeSignal::waitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns true at once if generation_ already differs, even past the deadline.
    return changed_.wait_until(lock, deadline, [&] { return generation_ != seen; });
}
