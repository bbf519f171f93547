/*
 * Passes byte blocks and actions from posting threads to one loop, in the order they were queued.
 * post and postAction append under the mutex and then notify the executor; run takes one block at
 * a time and handles it with the mutex released, so a handler may itself post or stop. Blocks are
 * kept between a successful start and the next stop, and the loop clears running_ as it ends,
 * which is what lets start succeed again.
 */
#include "link/message_inbox.h"

#include <utility>

namespace {

// How long the destructor waits for a parser that is still running.
constexpr std::chrono::milliseconds kEndLimit{5000};

}  // namespace

MessageInbox::MessageInbox(Handler handler, std::unique_ptr<LinkExecutor> executor)
    : handler_(std::move(handler)),
      executor_(executor ? std::move(executor) : std::make_unique<ThreadExecutor>())
{
}

MessageInbox::~MessageInbox()
{
    stop();
    waitStopped(kEndLimit);
}

bool MessageInbox::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return false;
    stopping_ = false;
    blocks_.clear();
    running_ = true;
    // A loop that begins at once on another thread blocks on the mutex until start returns, so it
    // sees the flags set above.
    if (!executor_->start([this] { return run(); })) {
        running_ = false;
        return false;
    }
    return true;
}

void MessageInbox::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        blocks_.clear();
        changed_.notify_all();
    }
    // Called after the mutex is released, because an executor such as ManualExecutor runs the loop
    // inside this call and the loop locks the same mutex.
    executor_->stopped();
}

bool MessageInbox::waitStopped(std::chrono::milliseconds limit)
{
    return executor_->waitEnded(limit);
}

void MessageInbox::post(const char* bytes, std::size_t count)
{
    queue(Block{std::string(bytes, count), nullptr});
}

void MessageInbox::postAction(std::function<void()> action)
{
    queue(Block{std::string(), std::move(action)});
}

void MessageInbox::handle(const Block& block)
{
    if (block.action)
        block.action();
    else
        handler_(block.bytes.data(), block.bytes.size());
}

void MessageInbox::queue(Block block)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_ || stopping_)
            return;  // no parser for this open: the bytes are for no one
        blocks_.push_back(std::move(block));
        changed_.notify_all();
    }
    executor_->queued();
}

bool MessageInbox::waitIdle(std::chrono::milliseconds limit)
{
    if (executor_->isCurrent())
        return true;  // the parser cannot wait for itself
    std::unique_lock<std::mutex> lock(mutex_);
    const auto deadline = executor_->now() + limit;
    for (;;) {
        // A block being handled has already left the queue, so an empty queue is not enough: busy_
        // covers that last block.
        if ((blocks_.empty() || !running_) && !busy_)
            return true;
        if (executor_->now() >= deadline)
            return false;
        executor_->waitUntil(lock, changed_, deadline);
    }
}

bool MessageInbox::onParserThread() const
{
    return executor_->isCurrent();
}

bool MessageInbox::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (stopping_)
            break;
        if (blocks_.empty()) {
            // There are no timers here, hence the maximum time. On false the loop leaves with
            // running_ still set, so posts are still accepted and the next run carries on.
            if (!executor_->idle(lock, changed_, LinkExecutor::Clock::time_point::max()))
                return false;
            continue;
        }
        Block block = std::move(blocks_.front());
        blocks_.pop_front();
        busy_ = true;
        lock.unlock();
        handle(block);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
    blocks_.clear();
    running_ = false;
    changed_.notify_all();
    return true;
}
