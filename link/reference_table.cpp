#include "link/reference_table.h"

bool ReferenceTable::inUse(int reference) const
{
    return valid(reference) && inUse_[reference].load();
}

void ReferenceTable::setInUse(int reference, bool inUse)
{
    if (!valid(reference))
        return;
    // A reference taken into use again names another call than before.
    if (!inUse_[reference].exchange(inUse) && inUse)
        incarnation_[reference].fetch_add(1);
}

std::uint64_t ReferenceTable::incarnation(int reference) const
{
    return valid(reference) ? incarnation_[reference].load() : 0;
}

bool ReferenceTable::stillTheCall(int reference, std::uint64_t incarnation) const
{
    return inUse(reference) && this->incarnation(reference) == incarnation;
}

int ReferenceTable::countInUse() const
{
    int count = 0;
    for (const auto& flag : inUse_)
        count += flag.load() ? 1 : 0;
    return count;
}

void ReferenceTable::clearInUse()
{
    // incarnation_ is left alone, so a count remembered before the clearing does not match a later
    // use.
    for (auto& flag : inUse_)
        flag.store(false);
    for (auto& state : state_)
        state.store(0);
}

std::uint32_t ReferenceTable::state(int reference) const
{
    return valid(reference) ? state_[reference].load() : 0;
}

void ReferenceTable::setState(int reference, std::uint32_t callState)
{
    if (valid(reference))
        state_[reference].store(callState);
}

int ReferenceTable::lowestInState(std::uint32_t states) const
{
    for (int reference = 0; reference < kCount; ++reference) {
        // A state of 0 shares no bit with the mask, so it is never found.
        if ((state_[reference].load() & states) != 0)
            return reference;
    }
    return -1;
}
