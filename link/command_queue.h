#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The link's one writer: every command for the telephone is queued here and
// written, in order, by the queue's own thread once the wire has been quiet
// for kQuietPeriod. Quiet is measured where bytes arrive: the reader thread
// stamps every block it receives (noteBytesReceived) and never waits here;
// the end of each command written counts as traffic too, so commands are
// at least kQuietPeriod apart.
// TAPI's threads only queue; no caller ever waits for the wire.
//
// A step may first wait, bounded, for a condition on what the link knows
// (the reader calls noteChange after each message). A step that cannot be
// written (the condition never holds, the telephone never falls silent, the
// write fails, the queue stops) runs its onFailed once; the steps queued
// after it in the same chain are dropped with it.
class CommandQueue {
public:
    using Clock = std::chrono::steady_clock;
    // Silence from the telephone that every command waits for.
    static constexpr std::chrono::milliseconds kQuietPeriod{100};
    // A telephone that never falls silent: the command is given up after this.
    static constexpr std::chrono::milliseconds kQuietWaitLimit{3000};

    // Writes the bytes; true when all were written.
    using Writer = std::function<bool(const std::string& bytes)>;

    struct Step {
        // The command with CR LF, or, when compose is set, formed by compose
        // when the step's turn comes (an empty text fails the step). A step
        // with neither only waits for `ready`.
        std::string text;
        std::function<std::string()> compose;
        std::function<bool()> ready;
        std::chrono::milliseconds readyLimit{0};
        // Runs on the writer thread just before the quiet wait of the command.
        std::function<void()> beforeQuiet;
        std::function<void()> onWritten;
        std::function<void()> onFailed;
        std::uint64_t chain = 0;  // 0: a step of its own
    };

    explicit CommandQueue(Writer writer);
    // A queue driven by hand: no thread of its own; pump() writes what is
    // queued at once, on the caller's thread, with no quiet wait, a step's
    // condition looked at once and the time limits run out at once. For a
    // harness that plays the telephone on the caller's thread.
    void driveByHand();
    bool drivenByHand() const { return byHand_; }
    void pump();
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Queues a step, starting the writer thread when it is not running;
    // false after shutdown (or when no thread can be started).
    bool enqueue(Step step);
    // A new chain number for steps that stand or fall together.
    std::uint64_t newChain();
    // Runs `action` on the writer thread once `delay` has passed, unless the
    // queue stops first.
    void after(std::chrono::milliseconds delay, std::function<void()> action);

    // Reader thread: bytes arrived now. Never blocks for long.
    void noteBytesReceived();
    // Reader thread: what the link knows has changed; waiting steps look again.
    void noteChange();

    // Whether the caller is the writer thread itself (a step's report that
    // calls back into the link).
    bool onWriterThread();
    // Waits until every queued step has been handled, at most `limit`.
    bool waitIdle(std::chrono::milliseconds limit);
    // Waits until the wire has been quiet for kQuietPeriod, at most `limit`.
    bool waitQuiet(std::chrono::milliseconds limit);

    // Ends the writer thread; the steps still queued fail. A later enqueue
    // starts it again.
    void stop();
    // The same, for good: later steps are refused.
    void shutdown();

private:
    struct Timer {
        Clock::time_point due;
        std::function<void()> action;
    };
    void run();
    bool execute(std::unique_lock<std::mutex>& lock, Step& step);
    bool waitReady(std::unique_lock<std::mutex>& lock, Step& step);
    bool waitQuietLocked(std::unique_lock<std::mutex>& lock, Clock::time_point giveUp);
    void fireDueTimers(std::unique_lock<std::mutex>& lock);
    void failChain(std::unique_lock<std::mutex>& lock, std::uint64_t chain);
    void stopThread(bool forGood);
    void handleFront(std::unique_lock<std::mutex>& lock);
    void failRemaining(std::unique_lock<std::mutex>& lock);

    Writer writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> steps_;
    std::vector<Timer> timers_;
    // The last byte received, or the end of the last command written.
    Clock::time_point lastTraffic_{};
    std::uint64_t changes_ = 0;
    std::uint64_t chains_ = 0;
    bool busy_ = false;
    bool stopping_ = false;
    bool shutDown_ = false;
    bool byHand_ = false;
    std::thread thread_;
};
