#include "link/command_queue.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

// How long the destructor waits for a writer that is still running.
constexpr std::chrono::milliseconds kEndLimit{5000};

}  // namespace

CommandQueue::CommandQueue(Writer writer, InputCheck inputWaiting)
    : writer_(std::move(writer)),
      inputWaiting_(std::move(inputWaiting))
{
}

CommandQueue::~CommandQueue()
{
    stop();
    waitStopped(kEndLimit);
}

void CommandQueue::driveByHand()
{
    std::lock_guard<std::mutex> lock(mutex_);
    byHand_ = true;
}

bool CommandQueue::drivenByHand() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return byHand_;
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
        if (!followUps_.empty())
            handle(lock, followUps_);
        else if (!steps_.empty())
            handle(lock, steps_);
        else
            return;
    }
}

bool CommandQueue::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return false;
    stopping_ = false;
    acceptingRequests_ = true;
    lastTraffic_ = Clock::time_point{};
    if (byHand_) {
        running_ = true;
        return true;
    }
    // The writer of the last open must have ended: two writers would break
    // the order and the silence between commands.
    if (thread_ && !thread_->ended())
        return false;
    auto thread = std::make_shared<LinkThread>();
    running_ = true;
    if (!thread->start([this] { run(); })) {
        running_ = false;
        return false;
    }
    thread_ = std::move(thread);
    return true;
}

void CommandQueue::stop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_)
        return;
    stopping_ = true;
    timers_.clear();
    changed_.notify_all();
    if (byHand_) {
        failAll(lock);
        running_ = false;
        changed_.notify_all();
    }
}

bool CommandQueue::waitStopped(std::chrono::milliseconds limit)
{
    std::shared_ptr<LinkThread> thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (byHand_)
            return !running_;
        thread = thread_;
    }
    return !thread || thread->wait(limit);
}

bool CommandQueue::running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

bool CommandQueue::accepts(const Step& step) const
{
    return running_ && !stopping_ && (acceptingRequests_ || step.ofTheLink);
}

CommandQueue::Queued CommandQueue::enqueue(Step step)
{
    std::vector<Step> steps;
    steps.push_back(std::move(step));
    return enqueueChain(std::move(steps));
}

CommandQueue::Queued CommandQueue::enqueueChain(std::vector<Step> steps)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Step& step : steps) {
        if (!accepts(step))
            return Queued::Refused;
    }
    if (steps_.size() + steps.size() > kCapacity)
        return Queued::Full;
    // Steps queued together stand or fall together.
    std::uint64_t chain = 0;
    for (Step& step : steps) {
        if (step.chain == 0 && steps.size() > 1) {
            if (chain == 0)
                chain = ++chains_;
            step.chain = chain;
        }
        steps_.push_back(std::move(step));
    }
    changed_.notify_all();
    return Queued::Yes;
}

CommandQueue::Queued CommandQueue::enqueueFollowUp(Step step)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!accepts(step))
        return Queued::Refused;
    if (followUps_.size() >= kFollowUpCapacity)
        return Queued::Full;
    followUps_.push_back(std::move(step));
    changed_.notify_all();
    return Queued::Yes;
}

void CommandQueue::acceptRequests(bool accept)
{
    std::lock_guard<std::mutex> lock(mutex_);
    acceptingRequests_ = accept;
}

void CommandQueue::failQueued()
{
    std::unique_lock<std::mutex> lock(mutex_);
    failAll(lock);
}

std::uint64_t CommandQueue::newChain()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ++chains_;
}

void CommandQueue::after(std::chrono::milliseconds delay, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_ || stopping_)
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

bool CommandQueue::onWriterThread() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_ && thread_->isCurrent();
}

bool CommandQueue::waitIdle(std::chrono::milliseconds limit)
{
    if (drivenByHand()) {
        pump();
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (thread_ && thread_->isCurrent())
        return steps_.empty() && followUps_.empty();  // the writer cannot wait for itself
    return changed_.wait_for(lock, limit, [this] {
        return !running_ || (steps_.empty() && followUps_.empty() && busy_ == 0);
    });
}

bool CommandQueue::waitQuiet(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return waitQuietLocked(lock, Clock::now() + limit);
}

void CommandQueue::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        fireDueTimers(lock);
        if (stopping_)
            break;
        if (!followUps_.empty()) {
            handle(lock, followUps_);
            continue;
        }
        if (!steps_.empty()) {
            handle(lock, steps_);
            continue;
        }
        if (timers_.empty()) {
            changed_.wait(lock);
        } else {
            // A copy: the timers may change while the writer waits.
            const Clock::time_point next =
                std::min_element(timers_.begin(), timers_.end(),
                                 [](const Timer& a, const Timer& b) { return a.due < b.due; })
                    ->due;
            changed_.wait_until(lock, next);
        }
    }
    failAll(lock);
    running_ = false;
    changed_.notify_all();
}

void CommandQueue::handle(std::unique_lock<std::mutex>& lock, std::deque<Step>& lane)
{
    Step step = std::move(lane.front());
    lane.pop_front();
    ++busy_;
    const Outcome outcome = execute(lock, step);
    std::function<void()> report;
    bool chainFails = false;
    switch (outcome) {
    case Outcome::Written:
        report = std::move(step.onWritten);
        break;
    case Outcome::Dropped:
        // A step that is simply not needed any more lets its chain go on.
        if (step.onDropped) {
            report = std::move(step.onDropped);
            break;
        }
        [[fallthrough]];
    case Outcome::Failed:
        report = std::move(step.onFailed);
        chainFails = step.chain != 0;
        break;
    }
    if (chainFails)
        failChain(step.chain);
    lock.unlock();
    if (report)
        report();
    lock.lock();
    --busy_;
    changed_.notify_all();
}

void CommandQueue::handleFollowUps(std::unique_lock<std::mutex>& lock)
{
    while (!followUps_.empty() && !stopping_)
        handle(lock, followUps_);
}

// What is still queued is never written; of a chain only its first step
// reports.
void CommandQueue::failAll(std::unique_lock<std::mutex>& lock)
{
    std::deque<Step> failing = std::move(followUps_);
    followUps_.clear();
    for (Step& step : steps_)
        failing.push_back(std::move(step));
    steps_.clear();
    std::set<std::uint64_t> reported;
    lock.unlock();
    for (Step& step : failing) {
        if (step.chain != 0 && !reported.insert(step.chain).second)
            continue;
        if (step.onFailed)
            step.onFailed();
    }
    lock.lock();
    changed_.notify_all();
}

// Runs with the lock held; releases it for the step's own functions and the
// write.
CommandQueue::Outcome CommandQueue::execute(std::unique_lock<std::mutex>& lock, Step& step)
{
    if (step.ready && !waitReady(lock, step))
        return Outcome::Failed;
    std::string text = std::move(step.text);
    if (step.compose) {
        lock.unlock();
        text = step.compose();
        lock.lock();
        if (text.empty())
            return Outcome::Failed;
    }
    if (text.empty())
        return Outcome::Written;  // a step that only waits
    if (step.beforeQuiet) {
        lock.unlock();
        step.beforeQuiet();
        lock.lock();
    }
    // Quiet by the reader's stamps, and nothing unread at the port right
    // before the write: bytes the reader has not taken yet are talk too. The
    // checks release the lock; a byte the reader stamped meanwhile starts
    // the quiet wait again, so the write follows the last check at once.
    const auto giveUp = Clock::now() + kQuietWaitLimit;
    for (;;) {
        if (!waitQuietLocked(lock, giveUp))
            return Outcome::Failed;
        const Clock::time_point stamp = lastTraffic_;
        if (step.wanted) {
            lock.unlock();
            const bool wanted = step.wanted();
            lock.lock();
            if (!wanted)
                return Outcome::Dropped;
        }
        if (inputWaiting_ && !byHand_) {
            lock.unlock();
            const bool talking = inputWaiting_();
            lock.lock();
            if (talking) {
                lastTraffic_ = std::max(lastTraffic_, Clock::now());
                continue;
            }
        }
        if (lastTraffic_ == stamp || byHand_)
            break;
    }
    lock.unlock();
    const bool written = writer_(text);
    lock.lock();
    // The command itself is traffic on the wire: the next one waits for the
    // telephone's answer to begin, or for the quiet period after it.
    lastTraffic_ = std::max(lastTraffic_, Clock::now());
    return written ? Outcome::Written : Outcome::Failed;
}

// While a request step waits for the telephone, the telephone's own
// follow-ups are written (the telephone may need them before it gets where
// the step waits for it to be), and the timers keep firing.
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
        if (!followUps_.empty()) {
            handleFollowUps(lock);
            continue;
        }
        fireDueTimers(lock);
        auto until = deadline;
        for (const Timer& timer : timers_)
            until = std::min(until, timer.due);
        changed_.wait_until(lock, until,
                            [&] { return stopping_ || changes_ != seen || !followUps_.empty(); });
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
        if (stopping_)
            return;
        const auto now = Clock::now();
        const auto due = std::find_if(timers_.begin(), timers_.end(),
                                      [now](const Timer& timer) { return timer.due <= now; });
        if (due == timers_.end())
            return;
        std::function<void()> action = std::move(due->action);
        timers_.erase(due);
        ++busy_;
        lock.unlock();
        action();
        lock.lock();
        --busy_;
    }
}

// The steps after a failed one of its chain go with it, without a report of
// their own.
void CommandQueue::failChain(std::uint64_t chain)
{
    const auto sameChain = [chain](const Step& step) { return step.chain == chain; };
    steps_.erase(std::remove_if(steps_.begin(), steps_.end(), sameChain), steps_.end());
    followUps_.erase(std::remove_if(followUps_.begin(), followUps_.end(), sameChain),
                     followUps_.end());
}
