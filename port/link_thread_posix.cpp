// Link threads on Linux: std::thread, with the body's end signalled through a
// condition so that waiting has a bound.
#include "port/link_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

struct LinkThread::State {
    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;
    std::thread thread;
    std::thread::id id{};
};

namespace {
std::atomic<bool> waitingForbidden{false};
}  // namespace

void LinkThread::forbidWaiting()
{
    waitingForbidden.store(true);
}

LinkThread::LinkThread() = default;

LinkThread::~LinkThread()
{
    if (!state_)
        return;
    std::thread ending;
    bool join = false;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->thread.joinable())
            return;
        join = state_->ended && state_->thread.get_id() != std::this_thread::get_id();
        ending = std::move(state_->thread);
    }
    if (join)
        ending.join();  // returned already: only its last instructions are left
    else
        ending.detach();
}

bool LinkThread::start(std::function<void()> body)
{
    if (state_)
        return false;
    auto state = std::make_shared<State>();
    // Published before the thread exists, and its id before the lock is let
    // go, so that the body finds itself (isCurrent) from its first
    // instruction on.
    state_ = state;
    std::lock_guard<std::mutex> lock(state->mutex);
    try {
        // The thread keeps the state alive: it may outlive this object.
        state->thread = std::thread([state, body = std::move(body)]() mutable {
            body();
            // What the body captured goes before the end is told.
            body = nullptr;
            std::lock_guard<std::mutex> ending(state->mutex);
            state->ended = true;
            state->endedChanged.notify_all();
        });
    } catch (const std::system_error&) {
        state_.reset();
        return false;
    }
    state->id = state->thread.get_id();
    return true;
}

bool LinkThread::started() const
{
    return state_ != nullptr;
}

bool LinkThread::isCurrent() const
{
    if (!state_)
        return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->id == std::this_thread::get_id();
}

bool LinkThread::ended() const
{
    if (!state_)
        return true;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->ended;
}

bool LinkThread::wait(std::chrono::milliseconds limit)
{
    if (!state_)
        return true;
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (state_->id == std::this_thread::get_id())
        return false;
    if (waitingForbidden.load())
        return state_->ended;
    if (!state_->endedChanged.wait_for(lock, limit, [this] { return state_->ended; }))
        return false;
    if (state_->thread.joinable()) {
        std::thread ending = std::move(state_->thread);
        lock.unlock();
        ending.join();
    }
    return true;
}
