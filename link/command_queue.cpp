#include "link/command_queue.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>

namespace {

std::atomic<std::uint64_t>& crossedTalk()
{
    static std::atomic<std::uint64_t> crossed{0};
    return crossed;
}

// How long the destructor waits for a writer that is still running.
constexpr std::chrono::milliseconds kEndLimit{5000};

}  // namespace

CommandQueue::CommandQueue(Writer writer, InputCheck inputWaiting,
                           std::unique_ptr<LinkExecutor> executor)
    : writer_(std::move(writer)),
      inputWaiting_(std::move(inputWaiting)),
      executor_(executor ? std::move(executor) : std::make_unique<ThreadExecutor>())
{
}

CommandQueue::CommandQueue(std::function<bool(const std::string& bytes)> writer,
                           InputCheck inputWaiting, std::unique_ptr<LinkExecutor> executor)
    : CommandQueue(Writer([writer = std::move(writer)](const std::string& bytes, bool&) {
                       return writer(bytes);
                   }),
                   std::move(inputWaiting), std::move(executor))
{
}

CommandQueue::~CommandQueue()
{
    stop();
    waitStopped(kEndLimit);
}

bool CommandQueue::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return false;
    stopping_ = false;
    acceptingRequests_ = true;
    lastTraffic_ = Clock::time_point{};
    // The writer of the last open must have ended (the executor sees to it):
    // two writers would break the order and the silence between commands.
    running_ = true;
    if (!executor_->start([this] { return run(); })) {
        running_ = false;
        return false;
    }
    return true;
}

void CommandQueue::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_)
            return;
        stopping_ = true;
        timers_.clear();
        changed_.notify_all();
    }
    executor_->stopped();
}

bool CommandQueue::waitStopped(std::chrono::milliseconds limit)
{
    return executor_->waitEnded(limit);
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
    std::unique_lock<std::mutex> lock(mutex_);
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
    lock.unlock();
    executor_->queued();
    return Queued::Yes;
}

CommandQueue::Queued CommandQueue::enqueueFollowUp(Step step)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!accepts(step))
            return Queued::Refused;
        if (followUps_.size() >= kFollowUpCapacity)
            return Queued::Full;
        followUps_.push_back(std::move(step));
        changed_.notify_all();
    }
    executor_->queued();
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
    timers_.push_back(Timer{executor_->now() + delay, std::move(action)});
    changed_.notify_all();
}

void CommandQueue::noteBytesReceived()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lastTraffic_ = executor_->now();
    if (writing_ && firstReceivedInWrite_ == Clock::time_point::max())
        firstReceivedInWrite_ = lastTraffic_;
    changed_.notify_all();
}

void CommandQueue::noteChange()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++changes_;
    changed_.notify_all();
}

std::uint64_t CommandQueue::commandsThatCrossedTalk()
{
    return crossedTalk().load(std::memory_order_relaxed);
}

bool CommandQueue::onWriterThread() const
{
    return executor_->isCurrent();
}

bool CommandQueue::waitIdle(std::chrono::milliseconds limit)
{
    const bool writer = executor_->isCurrent();
    std::unique_lock<std::mutex> lock(mutex_);
    if (writer)
        return steps_.empty() && followUps_.empty();  // the writer cannot wait for itself
    const auto deadline = executor_->now() + limit;
    for (;;) {
        if (!running_ || (steps_.empty() && followUps_.empty() && busy_ == 0))
            return true;
        if (executor_->now() >= deadline)
            return false;
        executor_->waitUntil(lock, changed_, deadline);
    }
}

bool CommandQueue::waitQuiet(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return waitQuietLocked(lock, executor_->now() + limit);
}

bool CommandQueue::run()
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
        // A copy: the timers may change while the writer waits.
        Clock::time_point next = Clock::time_point::max();
        for (const Timer& timer : timers_)
            next = std::min(next, timer.due);
        if (!executor_->idle(lock, changed_, next))
            return false;
    }
    failAll(lock);
    running_ = false;
    changed_.notify_all();
    return true;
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
    const auto giveUp = executor_->now() + kQuietWaitLimit;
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
        if (inputWaiting_) {
            lock.unlock();
            const bool talking = inputWaiting_();
            lock.lock();
            if (talking) {
                lastTraffic_ = std::max(lastTraffic_, executor_->now());
                continue;
            }
        }
        if (lastTraffic_ != stamp)
            continue;
        writing_ = true;
        firstReceivedInWrite_ = Clock::time_point::max();
        lock.unlock();
        bool talking = false;
        const bool written = writer_(text, talking);
        const Clock::time_point writtenAt = executor_->now();
        lock.lock();
        writing_ = false;
        // Bytes the reader took after the last look and before the write had
        // ended: the command was written into the telephone's talk. (Bytes
        // stamped once the write had ended came after it.)
        if (written && !talking && firstReceivedInWrite_ <= writtenAt)
            crossedTalk().fetch_add(1, std::memory_order_relaxed);
        // The command itself is traffic on the wire: the next one waits for the
        // telephone's answer to begin, or for the quiet period after it.
        lastTraffic_ = std::max(lastTraffic_, executor_->now());
        if (talking)
            continue;  // the telephone began to talk just now: nothing was written
        return written ? Outcome::Written : Outcome::Failed;
    }
}

// While a request step waits for the telephone, the telephone's own
// follow-ups are written (the telephone may need them before it gets where
// the step waits for it to be), and the timers keep firing.
bool CommandQueue::waitReady(std::unique_lock<std::mutex>& lock, Step& step)
{
    const auto deadline = executor_->now() + step.readyLimit;
    for (;;) {
        const std::uint64_t seen = changes_;
        lock.unlock();
        const bool holds = step.ready();
        lock.lock();
        if (holds)
            return true;
        if (stopping_ || executor_->now() >= deadline)
            return false;
        if (!followUps_.empty()) {
            handleFollowUps(lock);
            continue;
        }
        fireDueTimers(lock);
        auto until = deadline;
        for (const Timer& timer : timers_)
            until = std::min(until, timer.due);
        while (!stopping_ && changes_ == seen && followUps_.empty() && executor_->now() < until)
            executor_->waitUntil(lock, changed_, until);
    }
}

bool CommandQueue::waitQuietLocked(std::unique_lock<std::mutex>& lock, Clock::time_point giveUp)
{
    for (;;) {
        if (stopping_)
            return false;
        const auto quietAt = lastTraffic_ + kQuietPeriod;
        const auto now = executor_->now();
        if (now >= quietAt)
            return true;
        if (now >= giveUp)
            return false;
        executor_->waitUntil(lock, changed_, std::min(quietAt, giveUp));
    }
}

void CommandQueue::fireDueTimers(std::unique_lock<std::mutex>& lock)
{
    for (;;) {
        if (stopping_)
            return;
        const auto now = executor_->now();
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
