#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// The link's record of the telephone's call references 0 to 19: whether each
// is in use and the call state the link last decided for it. References from
// the telephone are untrusted: one outside 0 to 19 is never in use, has no
// state, and changing it has no effect.
class ReferenceTable {
public:
    static constexpr int kCount = 20;
    // The telephone's own conference.
    static constexpr int kConference = 9;
    // Calls kept across the set-up of a conference are numbered from here.
    static constexpr int kFirstKept = 10;

    static constexpr bool valid(int reference) { return reference >= 0 && reference < kCount; }

    bool inUse(int reference) const;
    void setInUse(int reference, bool inUse);
    int countInUse() const;
    // Counts the times the reference was taken into use: a command meant for
    // one call under it can tell that the reference now names another.
    std::uint64_t incarnation(int reference) const;
    // Whether the reference still names the call it named when `incarnation`
    // was read.
    bool stillTheCall(int reference, std::uint64_t incarnation) const;
    void clearInUse();

    std::uint32_t state(int reference) const;
    void setState(int reference, std::uint32_t callState);
    // The lowest reference whose state is one of `states`, or -1.
    int lowestInState(std::uint32_t states) const;

private:
    std::array<std::atomic<bool>, kCount> inUse_{};
    std::array<std::atomic<std::uint32_t>, kCount> state_{};
    std::array<std::atomic<std::uint64_t>, kCount> incarnation_{};
};
