#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Tells threads that wait for the telephone that the reader thread has
// changed what the link knows (a message was parsed and reported). A waiter
// notes the generation, checks its condition, and waits for a newer
// generation only when the condition does not hold yet, so no change is missed.
class ChangeSignal {
public:
    std::uint64_t generation() const;
    void notifyAll();
    // False when the deadline passed without a change after `seen`.
    bool waitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point deadline);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;
};
