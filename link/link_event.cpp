/*
 * Builds the event from a flag, a mutex and a condition variable. Each create or destroy raises
 * the generation, which a waiter compares with the one it started under.
 */
#include "link/link_event.h"

void LinkEvent::create()
{
    replace(true);
}

void LinkEvent::destroy()
{
    replace(false);
}

void LinkEvent::replace(bool exists)
{
    std::lock_guard<std::mutex> lock(mutex_);
    exists_ = exists;
    signalled_ = false;
    ++generation_;
    changed_.notify_all();
}

bool LinkEvent::exists() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return exists_;
}

void LinkEvent::set()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!exists_)
        return;
    signalled_ = true;
    changed_.notify_one();
}

void LinkEvent::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

LinkEvent::WaitResult LinkEvent::wait(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!exists_)
        return WaitResult::Failed;
    const unsigned long generation = generation_;
    const bool woken =
        changed_.wait_for(lock, limit, [&] { return signalled_ || generation_ != generation; });
    // Tested before the signal: after a destroy and create, a set may belong to the new event, and
    // this old waiter must not consume it.
    if (generation_ != generation)
        return WaitResult::Failed;
    if (!woken)
        return WaitResult::TimedOut;
    signalled_ = false;
    return WaitResult::Set;
}
