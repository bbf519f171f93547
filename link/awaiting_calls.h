#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>

class TspCall;

// The requests whose answer from the telephone is still due: one call per
// kind of request, not owned. A call is read only while it is held here and
// under this object's lock, so that forget() before the line destroys a call
// guarantees the reader thread never touches it afterwards.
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

    void set(Slot slot, TspCall* call);
    void clear(Slot slot);
    bool holds(Slot slot) const;
    // Empties the slot; whether it held a call.
    bool take(Slot slot);
    // Empties the slot; the call reference of the call it held, if any.
    std::optional<int> takeReference(Slot slot);
    // The same, but only when the held call's own state is `callState`.
    std::optional<int> takeReferenceIfInState(Slot slot, std::uint32_t callState);
    // Empties every slot that holds this call. The line calls it before it
    // destroys the call, so it also ends the call's use by useCall().
    void forget(const TspCall* call);

    // How many calls have been forgotten so far.
    std::uint64_t forgetCount() const;
    // Runs use(*call) under this object's lock unless a call has been
    // forgotten since forgetCount() returned `seen`; whether it ran. While
    // it runs, forget() and with it the call's destruction wait, so `use`
    // must not call the line. A call the line found after `seen` was taken
    // is alive as long as no forget() has happened since.
    template <typename Use>
    bool useCall(TspCall* call, std::uint64_t seen, Use&& use)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (forgetCount_ != seen)
            return false;
        use(*call);
        return true;
    }
    void clearAll();

private:
    // Empties the slot when it holds a call that `accept` takes.
    template <typename Accept>
    std::optional<int> takeReferenceIf(Slot slot, Accept accept);

    mutable std::mutex mutex_;
    std::array<TspCall*, kSlotCount> calls_{};
    std::uint64_t forgetCount_ = 0;
};
