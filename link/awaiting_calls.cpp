#include "link/awaiting_calls.h"

#include "call/tsp_call.h"

void AwaitingCalls::set(Slot slot, TspCall* call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[slot] = call;
}

void AwaitingCalls::clear(Slot slot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[slot] = nullptr;
}

bool AwaitingCalls::holds(Slot slot) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_[slot] != nullptr;
}

// The held call is looked at only under the lock: forget() may be about to
// let the line destroy it.
template <typename Accept>
std::optional<int> AwaitingCalls::takeReferenceIf(Slot slot, Accept accept)
{
    std::lock_guard<std::mutex> lock(mutex_);
    TspCall* call = calls_[slot];
    if (call == nullptr || !accept(*call))
        return std::nullopt;
    calls_[slot] = nullptr;
    return static_cast<int>(call->callReference());
}

bool AwaitingCalls::take(Slot slot)
{
    return takeReference(slot).has_value();
}

std::optional<int> AwaitingCalls::takeReference(Slot slot)
{
    return takeReferenceIf(slot, [](const TspCall&) { return true; });
}

std::optional<int> AwaitingCalls::takeReferenceIfInState(Slot slot, std::uint32_t callState)
{
    return takeReferenceIf(
        slot, [callState](const TspCall& call) { return call.callState() == callState; });
}

void AwaitingCalls::forget(const TspCall* call)
{
    if (call == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    ++forgetCount_;
    for (TspCall*& held : calls_) {
        if (held == call)
            held = nullptr;
    }
}

std::uint64_t AwaitingCalls::forgetCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return forgetCount_;
}

void AwaitingCalls::clearAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.fill(nullptr);
}
