#include "link/command_queue.h"

#include <algorithm>
#include <system_error>
#include <utility>

CommandQueue::CommandQueue(Writer writer)
    : writer_(std::move(writer))
{
}

CommandQueue::~CommandQueue()
{
    shutdown();
}

void CommandQueue::driveByHand()
{
    std::lock_guard<std::mutex> lock(mutex_);
    byHand_ = true;
}

void CommandQueue::pump()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!byHand_)
        return;
    for (;;) {
        for (Timer& timer : timers_)
            timer.due = Clock::time_point{};
        fireDueTimers(lock);
        if (steps_.empty())
            return;
        handleFront(lock);
    }
}

bool CommandQueue::enqueue(Step step)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (shutDown_)
        return false;
    if (byHand_) {
        steps_.push_back(std::move(step));
        return true;
    }
    if (stopping_ || !thread_.joinable()) {
        // A writer that was told to stop from its own thread ends by itself.
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
            std::thread ending = std::move(thread_);
            lock.unlock();
            ending.join();
            lock.lock();
        }
        if (thread_.joinable())
            return false;
        stopping_ = false;
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    steps_.push_back(std::move(step));
    changed_.notify_all();
    return true;
}

std::uint64_t CommandQueue::newChain()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ++chains_;
}

void CommandQueue::after(std::chrono::milliseconds delay, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || shutDown_)
        return;
    timers_.push_back(Timer{Clock::now() + delay, std::move(action)});
    changed_.notify_all();
}

void CommandQueue::noteBytesReceived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lastTraffic_ = Clock::now();
    changed_.notify_all();
}

void CommandQueue::noteChange()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++changes_;
    changed_.notify_all();
}

bool CommandQueue::onWriterThread()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
}

bool CommandQueue::waitIdle(std::chrono::milliseconds limit)
{
    if (drivenByHand()) {
        pump();
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id())
        return steps_.empty();  // the writer cannot wait for itself
    return changed_.wait_for(lock, limit, [this] { return steps_.empty() && !busy_; });
}

bool CommandQueue::waitQuiet(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return waitQuietLocked(lock, Clock::now() + limit);
}

void CommandQueue::stop()
{
    stopThread(false);
}

void CommandQueue::shutdown()
{
    stopThread(true);
}

void CommandQueue::stopThread(bool forGood)
{
    std::unique_lock<std::mutex> lock(mutex_);
    shutDown_ = shutDown_ || forGood;
    stopping_ = true;
    timers_.clear();
    changed_.notify_all();
    if (byHand_) {
        failRemaining(lock);
        stopping_ = false;
        return;
    }
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id())
        return;  // called from a step's own report: the writer ends after it
    std::thread ending = std::move(thread_);
    lock.unlock();
    ending.join();
}

void CommandQueue::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        fireDueTimers(lock);
        if (stopping_)
            break;
        if (steps_.empty()) {
            if (timers_.empty()) {
                changed_.wait(lock);
            } else {
                const auto next =
                    std::min_element(timers_.begin(), timers_.end(),
                                     [](const Timer& a, const Timer& b) { return a.due < b.due; });
                changed_.wait_until(lock, next->due);
            }
            continue;
        }
        handleFront(lock);
    }
    failRemaining(lock);
}

void CommandQueue::handleFront(std::unique_lock<std::mutex>& lock)
{
    Step step = std::move(steps_.front());
    steps_.pop_front();
    busy_ = true;
    const bool written = execute(lock, step);
    std::function<void()> report = written ? std::move(step.onWritten) : std::move(step.onFailed);
    if (!written && step.chain != 0)
        failChain(lock, step.chain);
    lock.unlock();
    if (report)
        report();
    lock.lock();
    busy_ = false;
    changed_.notify_all();
}

// What is still queued is never written.
void CommandQueue::failRemaining(std::unique_lock<std::mutex>& lock)
{
    while (!steps_.empty()) {
        Step step = std::move(steps_.front());
        steps_.pop_front();
        if (step.chain != 0)
            failChain(lock, step.chain);
        lock.unlock();
        if (step.onFailed)
            step.onFailed();
        lock.lock();
    }
    changed_.notify_all();
}

// Runs with the lock held; releases it for the step's own functions and the
// write.
bool CommandQueue::execute(std::unique_lock<std::mutex>& lock, Step& step)
{
    if (step.ready && !waitReady(lock, step))
        return false;
    std::string text = std::move(step.text);
    if (step.compose) {
        lock.unlock();
        text = step.compose();
        lock.lock();
        if (text.empty())
            return false;
    }
    if (text.empty())
        return true;  // a step that only waits
    if (step.beforeQuiet) {
        lock.unlock();
        step.beforeQuiet();
        lock.lock();
    }
    if (!waitQuietLocked(lock, Clock::now() + kQuietWaitLimit))
        return false;
    lock.unlock();
    const bool written = writer_(text);
    lock.lock();
    // The command itself is traffic on the wire: the next one waits for the
    // telephone's answer to begin, or for the quiet period after it.
    lastTraffic_ = std::max(lastTraffic_, Clock::now());
    return written;
}

bool CommandQueue::waitReady(std::unique_lock<std::mutex>& lock, Step& step)
{
    const auto deadline = Clock::now() + step.readyLimit;
    for (;;) {
        const std::uint64_t seen = changes_;
        lock.unlock();
        const bool holds = step.ready();
        lock.lock();
        if (holds)
            return true;
        if (byHand_ || stopping_ || Clock::now() >= deadline)
            return false;
        changed_.wait_until(lock, deadline, [&] { return stopping_ || changes_ != seen; });
    }
}

bool CommandQueue::waitQuietLocked(std::unique_lock<std::mutex>& lock, Clock::time_point giveUp)
{
    for (;;) {
        if (byHand_)
            return true;
        if (stopping_)
            return false;
        const auto quietAt = lastTraffic_ + kQuietPeriod;
        const auto now = Clock::now();
        if (now >= quietAt)
            return true;
        if (now >= giveUp)
            return false;
        changed_.wait_until(lock, std::min(quietAt, giveUp));
    }
}

void CommandQueue::fireDueTimers(std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        const auto now = Clock::now();
        const auto due = std::find_if(timers_.begin(), timers_.end(),
                                      [now](const Timer& timer) { return timer.due <= now; });
        if (due == timers_.end())
            return;
        std::function<void()> action = std::move(due->action);
        timers_.erase(due);
        lock.unlock();
        action();
        lock.lock();
    }
}

// The steps after a failed one of its chain go with it, without a report of
// their own.
void CommandQueue::failChain(std::unique_lock<std::mutex>&, std::uint64_t chain)
{
    steps_.erase(std::remove_if(steps_.begin(), steps_.end(),
                                [chain](const Step& step) { return step.chain == chain; }),
                 steps_.end());
}
