/*
 * Handles a device loss on a thread of its own, started by the first loss and kept for later ones:
 * it settles once, then tries to reconnect after each period until that succeeds or end is called.
 * One mutex guards the flags and is released around settle, reconnect and interrupt.
 */
#include "link/link_recovery.h"

#include <system_error>
#include <utility>

LinkRecovery::LinkRecovery(Actions actions, std::chrono::milliseconds period)
    : actions_(std::move(actions)),
      period_(period)
{
}

LinkRecovery::~LinkRecovery()
{
    end();
    std::unique_lock<std::mutex> lock(mutex_);
    joinIfAlone(lock);
}

void LinkRecovery::deviceLost()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
        return;
    lostPending_ = true;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
            threadId_ = thread_.get_id();
        } catch (const std::system_error&) {
            lostPending_ = false;  // no thread: the line stays as it is
            return;
        }
    }
    changed_.notify_all();
}

void LinkRecovery::resume()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A thread told to end must be gone before ended_ is cleared, or it could miss the end and
    // carry on.
    joinIfAlone(lock);
    ended_ = false;
    lostPending_ = false;
    recovering_ = false;
}

void LinkRecovery::end()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const bool wasEnded = ended_;
    ended_ = true;
    lostPending_ = false;
    changed_.notify_all();
    if (!thread_.joinable())
        return;
    // The thread needs this mutex to come back from an action and see ended_.
    lock.unlock();
    if (!wasEnded && actions_.interrupt)
        actions_.interrupt();
    lock.lock();
    // A thread cannot join itself; it stays joinable for a later resume or the destructor.
    if (std::this_thread::get_id() == threadId_)
        return;  // the thread ends after this report
    joinIfAlone(lock);
}

void LinkRecovery::joinIfAlone(std::unique_lock<std::mutex>& lock)
{
    if (!thread_.joinable() || std::this_thread::get_id() == threadId_)
        return;
    // Moved out under the lock so that no second caller joins the same thread.
    std::thread ending = std::move(thread_);
    lock.unlock();
    ending.join();
    lock.lock();
    // If another thread was started while the lock was open, its id must stay.
    if (!thread_.joinable())
        threadId_ = std::thread::id();
}

// The action runs under the mutex, so end cannot slip in between check and action; an action that
// calls a locking member of this object would deadlock.
bool LinkRecovery::unlessEnded(const std::function<void()>& action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_)
        return false;
    action();
    return true;
}

bool LinkRecovery::onRecoveryThread() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::this_thread::get_id() == threadId_;
}

bool LinkRecovery::recovering() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return recovering_;
}

std::uint64_t LinkRecovery::wakeUps() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return wakeUps_;
}

void LinkRecovery::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ended_ || lostPending_; });
        if (ended_)
            break;
        lostPending_ = false;
        recovering_ = true;
        lock.unlock();
        actions_.settle();
        lock.lock();
        while (!ended_) {
            if (changed_.wait_for(lock, period_, [this] { return ended_; }))
                break;
            ++wakeUps_;
            lock.unlock();
            const bool back = actions_.reconnect();
            lock.lock();
            if (back && !ended_) {
                recovering_ = false;
                // lostPending_ is left as it is here, so a loss reported during the successful
                // attempt starts another settle at once.
                break;  // a loss of the new port meanwhile is a new outage
            }
            lostPending_ = false;  // the attempt's own port: the same outage
        }
    }
    recovering_ = false;
}
