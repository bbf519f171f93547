// ProcessCensus: the open file descriptors and the threads of this process,
// counted from /proc/self/fd and /proc/self/task, so that a test can show
// that the provider gave back every descriptor and ended every thread it
// started.
#pragma once

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>

namespace stress {

struct ProcessCensus {
    std::size_t descriptors = 0;
    std::size_t threads = 0;

    static ProcessCensus now();
    // Counts again until the census equals `expected` or the limit has
    // passed (a joined thread can linger in /proc for a moment); the last
    // census taken.
    static ProcessCensus settlesTo(const ProcessCensus& expected,
                                   std::chrono::milliseconds limit = std::chrono::seconds(3));

    bool operator==(const ProcessCensus& other) const
    {
        return descriptors == other.descriptors && threads == other.threads;
    }
    std::string describe() const;
};

// How test failures print a census.
inline void PrintTo(const ProcessCensus& census, std::ostream* out)
{
    *out << census.describe();
}

}  // namespace stress
