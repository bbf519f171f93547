/*
 * Lets one thread at a time through, counting re-entry by the same thread in depth_, while a
 * per-thread counter tracks callbacks separately.
 */
#include "line/delivery_gate.h"

namespace {

// TAPI callbacks the calling thread is inside, on any line.
thread_local int callbackDepth = 0;

}  // namespace

bool DeliveryGate::enter(const std::function<bool()>& giveUp)
{
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (depth_ == 0 || owner_ == self) {
                owner_ = self;
                ++depth_;
                return true;
            }
            // Read under the same lock as the failed test. A leave or wakeWaiters that comes while
            // giveUp runs without the lock changes wakes_, so the wait below ends at once instead
            // of missing it.
            seen = wakes_;
        }
        if (giveUp && giveUp())
            return false;
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return depth_ == 0 || wakes_ != seen; });
    }
}

void DeliveryGate::leave()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_ > 0 && --depth_ == 0)
        owner_ = std::thread::id{};
    ++wakes_;
    changed_.notify_all();
}

void DeliveryGate::wakeWaiters()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++wakes_;
    changed_.notify_all();
}

bool DeliveryGate::inCallback()
{
    return callbackDepth > 0;
}

DeliveryGate::Callback::Callback()
{
    ++callbackDepth;
}

DeliveryGate::Callback::~Callback()
{
    --callbackDepth;
}
