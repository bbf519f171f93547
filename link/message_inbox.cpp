#include "link/message_inbox.h"

#include <system_error>
#include <utility>

MessageInbox::MessageInbox(Handler handler, std::function<void()> lost)
    : handler_(std::move(handler)),
      lost_(std::move(lost))
{
}

MessageInbox::~MessageInbox()
{
    shutdown();
}

void MessageInbox::driveByHand()
{
    std::lock_guard<std::mutex> lock(mutex_);
    byHand_ = true;
}

void MessageInbox::post(const char* bytes, std::size_t count)
{
    queue(Block{std::string(bytes, count), false});
}

void MessageInbox::postLoss()
{
    queue(Block{std::string(), true});
}

void MessageInbox::handle(const Block& block)
{
    if (block.lost)
        lost_();
    else
        handler_(block.bytes.data(), block.bytes.size());
}

void MessageInbox::queue(Block block)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (shutDown_)
        return;
    if (byHand_) {
        lock.unlock();
        handle(block);
        return;
    }
    blocks_.push_back(std::move(block));
    changed_.notify_all();
    // While a stop is under way the blocks wait for the next start.
    if (thread_.joinable() || stopping_)
        return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        blocks_.clear();  // no parser: the bytes are lost, as on a dropped line
    }
}

bool MessageInbox::waitIdle(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (thread_.get_id() == std::this_thread::get_id())
        return true;  // the parser cannot wait for itself
    return changed_.wait_for(lock, limit,
                             [this] { return (blocks_.empty() || !thread_.joinable()) && !busy_; });
}

void MessageInbox::stop()
{
    end(false);
}

void MessageInbox::shutdown()
{
    end(true);
}

void MessageInbox::end(bool forGood)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (forGood) {
        shutDown_ = true;
        blocks_.clear();
    }
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id())
        return;
    stopping_ = true;
    changed_.notify_all();
    std::thread ending = std::move(thread_);
    lock.unlock();
    ending.join();
    lock.lock();
    stopping_ = false;
    changed_.notify_all();
}

void MessageInbox::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (blocks_.empty()) {
            if (stopping_ || shutDown_)
                return;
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
}
