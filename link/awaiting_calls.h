#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "tapi/tapi_types.h"

// The requests whose answer from the telephone is still due: one call per
// kind of request, named by its handle. What a call is now (its reference
// and state) is asked of the line each time, under the line's lock, so a
// call the line has closed meanwhile is simply not found.
//
// Lock order: the line calls in here under its own lock; this object never
// holds its lock while it asks the line.
class AwaitingCalls {
public:
    enum Slot {
        MakeCall,
        Dial,
        SetupTransfer,
        PrepareAdd,
        ConferenceCall,
        TransferCall,
        TransferConsult,
        Swap,
        Redirect,
        Drop,
        Answer,
        AddToConference,
        kSlotCount
    };

    // The reference and state of the line's call with this handle; false
    // when the line has no such call.
    using Lookup = std::function<bool(HDRVCALL hdCall, int& reference, std::uint32_t& state)>;

    explicit AwaitingCalls(Lookup lookup);

    void set(Slot slot, HDRVCALL hdCall);
    void clear(Slot slot);
    bool holds(Slot slot) const;
    // Empties the slot; whether it held a call the line still has.
    bool take(Slot slot);
    // Empties the slot; the call reference of the call it held, if the line
    // still has it.
    std::optional<int> takeReference(Slot slot);
    // The same, but only when the held call's own state is `callState`.
    std::optional<int> takeReferenceIfInState(Slot slot, std::uint32_t callState);
    // Empties every slot that holds this call; the line calls it before it
    // destroys the call, whose handle a later call may get again.
    void forget(HDRVCALL hdCall);

private:
    std::optional<int> takeReferenceIf(Slot slot, std::optional<std::uint32_t> callState);

    Lookup lookup_;
    mutable std::mutex mutex_;
    std::array<HDRVCALL, kSlotCount> calls_{};
};
