// Watchdog: ends the test program with a message when a stretch of a test
// has not finished in time, so that a deadlock fails the run at once instead
// of hanging it until the CI gives up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace stress {

class Watchdog {
public:
    // Arms the watchdog for `what`; it fires `limit` from now unless the
    // object is destroyed first.
    Watchdog(std::string what, std::chrono::milliseconds limit);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Exit status of the program when the watchdog fires.
    static constexpr int kExitStatus = 70;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable disarmed_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace stress
