#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

// Brings a link back after its device was lost. On the first loss a thread
// of its own starts; it settles what depended on the device at once, then
// tries to reconnect once every retry period until an attempt succeeds or
// the attempts are ended. While the device is present the thread sleeps
// without a time limit: no timer wakes it. A loss reported while an attempt
// fails belongs to the same outage.
//
// The attempts are off until resume() (the link's open) and end with end()
// (its close, or an open that failed).
class LinkRecovery {
public:
    static constexpr std::chrono::milliseconds kRetryPeriod{1000};

    struct Actions {
        // The device is gone: fail and settle what depended on it.
        std::function<void()> settle;
        // One attempt to bring the link back; true when it is back.
        std::function<bool()> reconnect;
        // Ends an attempt under way at once; called by end() on its caller's
        // thread once the attempts are ended.
        std::function<void()> interrupt;
    };

    explicit LinkRecovery(Actions actions, std::chrono::milliseconds period = kRetryPeriod);
    ~LinkRecovery();
    LinkRecovery(const LinkRecovery&) = delete;
    LinkRecovery& operator=(const LinkRecovery&) = delete;

    // Any thread; never waits. Ignored while the attempts are off.
    void deviceLost();
    // The attempts may begin with the next loss.
    void resume();
    // Ends the attempts at once and waits for the thread to leave (bounded
    // by what the interrupted attempt still does). Called on the thread
    // itself (a close from inside one of its own reports), it only ends
    // them; the thread is joined by the next resume() or the destructor.
    void end();

    // Runs `action` unless the attempts have ended, such that end()'s
    // interrupt follows any action run here. For the steps of an attempt.
    bool unlessEnded(const std::function<void()>& action);
    bool onRecoveryThread() const;
    // Between the loss and the link's return.
    bool recovering() const;
    // Timer wake-ups of the thread so far.
    std::uint64_t wakeUps() const;

private:
    void run();
    void joinIfAlone(std::unique_lock<std::mutex>& lock);

    Actions actions_;
    const std::chrono::milliseconds period_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = true;
    bool lostPending_ = false;
    bool recovering_ = false;
    std::uint64_t wakeUps_ = 0;
    std::thread thread_;
    std::thread::id threadId_{};
};
