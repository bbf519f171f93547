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

bool AwaitingCalls::take(Slot slot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    TspCall* call = calls_[slot];
    calls_[slot] = nullptr;
    return call != nullptr;
}

std::optional<int> AwaitingCalls::takeReference(Slot slot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    TspCall* call = calls_[slot];
    if (call == nullptr)
        return std::nullopt;
    calls_[slot] = nullptr;
    return static_cast<int>(call->callReference());
}

std::optional<int> AwaitingCalls::takeReferenceIfInState(Slot slot, std::uint32_t callState)
{
    std::lock_guard<std::mutex> lock(mutex_);
    TspCall* call = calls_[slot];
    if (call == nullptr || call->callState() != callState)
        return std::nullopt;
    calls_[slot] = nullptr;
    return static_cast<int>(call->callReference());
}

void AwaitingCalls::forget(const TspCall* call)
{
    if (call == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (TspCall*& held : calls_) {
        if (held == call)
            held = nullptr;
    }
}

void AwaitingCalls::clearAll()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.fill(nullptr);
}
