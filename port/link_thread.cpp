/*
 * Runs a worker's threads one after another, with a mutex guarding the pointer to the latest.
 */
#include "port/link_thread.h"

#include <utility>

bool LinkWorker::start(std::function<void()> body)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_ && !thread_->ended())
        return false;
    auto thread = std::make_shared<LinkThread>();
    if (!thread->start(std::move(body)))
        return false;
    thread_ = std::move(thread);
    return true;
}

bool LinkWorker::waitEnded(std::chrono::milliseconds limit) const
{
    // Copied under the lock but waited on outside it: start and isCurrent stay unblocked, and the
    // copy keeps the LinkThread alive.
    std::shared_ptr<LinkThread> thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        thread = thread_;
    }
    return !thread || thread->wait(limit);
}

bool LinkWorker::isCurrent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_ && thread_->isCurrent();
}
