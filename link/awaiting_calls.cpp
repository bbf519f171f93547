/*
 * Keeps one call handle per slot under a single mutex, a null handle marking the slot empty. The
 * take methods all end in takeReferenceIf, which copies the handle, runs the lookup unlocked, then
 * locks again to empty the slot.
 */
#include "link/awaiting_calls.h"

#include <utility>

AwaitingCalls::AwaitingCalls(Lookup lookup)
    : lookup_(std::move(lookup))
{
}

void AwaitingCalls::set(Slot slot, HDRVCALL hdCall)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[slot] = hdCall;
}

void AwaitingCalls::clear(Slot slot)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_[slot] = HDRVCALL{};
}

bool AwaitingCalls::holds(Slot slot) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_[slot] != HDRVCALL{};
}

// The line is asked without this object's lock; the slot is emptied only
// when it still holds the same call afterwards.
std::optional<int> AwaitingCalls::takeReferenceIf(Slot slot, std::optional<std::uint32_t> callState)
{
    HDRVCALL held{};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held = calls_[slot];
    }
    if (held == HDRVCALL{})
        return std::nullopt;
    int reference = 0;
    std::uint32_t state = 0;
    const bool found = lookup_ && lookup_(held, reference, state);
    // A call in another state stays in its slot for a later take; one the lookup doesn't find
    // skips this test and is cleared below.
    if (found && callState && state != *callState)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    // While unlocked, another thread may have emptied or refilled the slot; then this caller gets
    // nothing and a newer call stays.
    if (calls_[slot] != held)
        return std::nullopt;
    calls_[slot] = HDRVCALL{};
    return found ? std::optional<int>(reference) : std::nullopt;
}

bool AwaitingCalls::take(Slot slot)
{
    return takeReference(slot).has_value();
}

std::optional<int> AwaitingCalls::takeReference(Slot slot)
{
    return takeReferenceIf(slot, std::nullopt);
}

std::optional<int> AwaitingCalls::takeReferenceIfInState(Slot slot, std::uint32_t callState)
{
    return takeReferenceIf(slot, callState);
}

void AwaitingCalls::forget(HDRVCALL hdCall)
{
    if (hdCall == HDRVCALL{})
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The same call may sit in several slots, so the loop runs to the end.
    for (HDRVCALL& held : calls_) {
        if (held == hdCall)
            held = HDRVCALL{};
    }
}
