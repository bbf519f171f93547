#pragma once

#include <array>
#include <atomic>
#include <cstddef>

#include "call/phone_message.h"
#include "link/reference_table.h"

// What the link knows of the telephone's conference: whether one is set up,
// the reference of the call it was set up from, whether it is held for a
// consultation call, and the calls kept to be announced again when it is
// set up (a held call the telephone released, the members of a conference
// that ended). The flags are read on every thread; the kept calls belong to
// the parser thread.
class ConferenceState {
public:
    bool active() const { return active_.load(); }
    int reference() const { return reference_.load(); }
    bool onHold() const { return onHold_.load(); }

    // The telephone has set a conference up from the call with `reference`.
    void begin(int reference);
    // The conference has ended.
    void end() { active_.store(false); }
    // A set-up that never came: no conference, and no reference.
    void reset();
    void setOnHold(bool onHold) { onHold_.store(onHold); }

    // Kept calls (parser thread).
    PhoneMessage& kept(int entry) { return kept_[static_cast<std::size_t>(entry)]; }
    const PhoneMessage& kept(int entry) const { return kept_[static_cast<std::size_t>(entry)]; }
    int keptCount() const { return keptCount_; }
    void setKeptCount(int count) { keptCount_ = count; }

private:
    std::atomic<bool> active_{false};
    std::atomic<int> reference_{0};
    std::atomic<bool> onHold_{false};
    std::array<PhoneMessage, ReferenceTable::kCount> kept_;
    int keptCount_ = 0;
};
