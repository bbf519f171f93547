/*
 * Passes received bytes, a loss and actions through one mutex-guarded queue to a single thread,
 * which handles them in the order of posting. With a thread, running_ holds from start() until
 * run() leaves, so stop() only raises stopping_ and a new start() is refused in between. The idle
 * parser and waitIdle() sleep on the same condition variable, hence notify_all. Blocks are handled
 * with the mutex released, so a handler may post again.
 */
#include "link/message_inbox.h"

#include <utility>

namespace {

// How long the destructor waits for a parser that is still running.
constexpr std::chrono::milliseconds kEndLimit{5000};

}  // namespace

MessageInbox::MessageInbox(Handler handler, std::function<void()> lost)
    : handler_(std::move(handler)),
      lost_(std::move(lost))
{
}

MessageInbox::~MessageInbox()
{
    // Stopping comes first: a parser asleep on an empty queue would otherwise sit out the whole
    // limit.
    stop();
    waitStopped(kEndLimit);
}

void MessageInbox::driveByHand()
{
    std::lock_guard<std::mutex> lock(mutex_);
    byHand_ = true;
}

bool MessageInbox::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return false;
    stopping_ = false;
    blocks_.clear();
    if (byHand_) {
        running_ = true;
        return true;
    }
    // Set before the thread exists; run() cannot look at the state until start() lets the mutex
    // go.
    running_ = true;
    if (!worker_.start([this] { run(); })) {
        running_ = false;
        return false;
    }
    return true;
}

void MessageInbox::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    blocks_.clear();
    if (byHand_)
        running_ = false;
    changed_.notify_all();
}

bool MessageInbox::waitStopped(std::chrono::milliseconds limit)
{
    {
        // The mutex is released before waiting because run() needs it to leave.
        std::lock_guard<std::mutex> lock(mutex_);
        if (byHand_)
            return true;
    }
    return worker_.waitEnded(limit);
}

void MessageInbox::post(const char* bytes, std::size_t count)
{
    queue(Block{std::string(bytes, count), false, nullptr});
}

void MessageInbox::postLoss()
{
    queue(Block{std::string(), true, nullptr});
}

void MessageInbox::postAction(std::function<void()> action)
{
    queue(Block{std::string(), false, std::move(action)});
}

void MessageInbox::handle(const Block& block)
{
    if (block.action)
        block.action();
    else if (block.lost)
        lost_();
    else
        handler_(block.bytes.data(), block.bytes.size());
}

void MessageInbox::queue(Block block)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_ || stopping_)
        return;  // no parser for this open: the bytes are for no one
    if (byHand_) {
        lock.unlock();
        handle(block);
        return;
    }
    blocks_.push_back(std::move(block));
    changed_.notify_all();
}

bool MessageInbox::waitIdle(std::chrono::milliseconds limit)
{
    if (worker_.isCurrent())
        return true;  // the parser cannot wait for itself
    std::unique_lock<std::mutex> lock(mutex_);
    // An empty queue is not enough: busy_ covers the block already taken out but still being
    // handled.
    return changed_.wait_for(lock, limit,
                             [this] { return (blocks_.empty() || !running_) && !busy_; });
}

bool MessageInbox::onParserThread() const
{
    return worker_.isCurrent();
}

void MessageInbox::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Checked before the queue, so a stop wins over blocks still waiting; a block under way is
        // finished first.
        if (stopping_)
            break;
        if (blocks_.empty()) {
            changed_.wait(lock);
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
}
