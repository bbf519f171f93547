#include "tests/stress/watchdog.h"

#include <cstdio>
#include <cstdlib>

namespace stress {

Watchdog::Watchdog(std::string what, std::chrono::milliseconds limit)
    : what_(std::move(what))
{
    thread_ = std::thread([this, limit] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (disarmed_.wait_for(lock, limit, [this] { return done_; }))
            return;
        std::fprintf(stderr, "watchdog: %s did not finish within %lld ms (deadlock or hang)\n",
                     what_.c_str(), static_cast<long long>(limit.count()));
        std::fflush(stderr);
        // No destructors and no exit handlers: they could wait on the very
        // threads that are stuck.
        std::_Exit(kExitStatus);
    });
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    disarmed_.notify_all();
    thread_.join();
}

}  // namespace stress
