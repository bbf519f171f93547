#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "link/link_executor.h"

// The link's one writer: every command for the telephone is queued here and
// written, in order, by the queue's own thread once the wire has been quiet
// for kQuietPeriod. Quiet is measured where bytes arrive: the reader thread
// stamps every block it receives (noteBytesReceived) and never waits here;
// the end of each command written counts as traffic too, so commands are
// at least kQuietPeriod apart.
// TAPI's threads only queue; no caller ever waits for the wire.
//
// The writer thread lives exactly one open of the link: start() begins it,
// stop() tells it to end (what is still queued fails) and waitStopped()
// waits for it with a bound. Nothing else starts a thread: a step queued
// while no writer runs is refused. The writer runs on its executor: a thread
// of its own, or a harness's thread and clock (ManualExecutor).
//
// Two lanes: the telephone's own follow-ups (commands the link sends because
// of what the telephone said, such as "AT$RET" after a release) go before
// every request step, also while a request step waits for its condition;
// request steps wait in order, at most kCapacity of them.
//
// A step may first wait, bounded, for a condition on what the link knows
// (the parser calls noteChange after each message). A step that cannot be
// written (the condition never holds, the telephone never falls silent, the
// write fails, the queue stops) runs its onFailed once; the steps queued
// after it in the same chain are dropped with it. A step whose `wanted`
// says no just before the write is not written and runs onDropped (or,
// without one, onFailed): a command for a call that is no longer the one it
// was meant for never reaches the telephone.
class CommandQueue {
public:
    using Clock = LinkExecutor::Clock;
    // Silence from the telephone that every command waits for.
    static constexpr std::chrono::milliseconds kQuietPeriod{100};
    // A telephone that never falls silent: the command is given up after this.
    static constexpr std::chrono::milliseconds kQuietWaitLimit{3000};
    // Request steps queued at most; a request beyond them is refused at once.
    static constexpr std::size_t kCapacity = 32;
    // Follow-ups queued at most (the telephone cannot ask for more than a
    // few at a time; beyond this its messages are not the telephone's).
    static constexpr std::size_t kFollowUpCapacity = 32;

    // Writes the bytes; true when all were written. A writer that can tell
    // that the telephone has begun to talk at the last moment sets
    // `talking` and writes nothing: the command then waits for silence again.
    using Writer = std::function<bool(const std::string& bytes, bool& talking)>;
    // Whether the telephone has sent bytes not read yet (asked just before
    // each write: the quiet wait begins again when it has).
    using InputCheck = std::function<bool()>;

    struct Step {
        // The command with CR LF, or, when compose is set, formed by compose
        // when the step's turn comes (an empty text fails the step). A step
        // with neither only waits for `ready`.
        std::string text;
        std::function<std::string()> compose;
        std::function<bool()> ready;
        std::chrono::milliseconds readyLimit{0};
        // Asked just before the write: false drops the step.
        std::function<bool()> wanted;
        // Runs on the writer thread just before the quiet wait of the command.
        std::function<void()> beforeQuiet;
        std::function<void()> onWritten;
        std::function<void()> onFailed;
        std::function<void()> onDropped;
        std::uint64_t chain = 0;  // 0: a step of its own
        // A step of the link itself (its open sequence, the status off at
        // close): accepted while requests are refused.
        bool ofTheLink = false;
    };

    enum class Queued {
        Yes,
        Full,     // the request lane is full
        Refused,  // no writer runs, or requests are refused (the device is gone)
    };

    // Without an executor the writer runs on a thread of its own.
    explicit CommandQueue(Writer writer, InputCheck inputWaiting = {},
                          std::unique_ptr<LinkExecutor> executor = nullptr);
    // A writer that cannot tell.
    explicit CommandQueue(std::function<bool(const std::string& bytes)> writer,
                          InputCheck inputWaiting = {},
                          std::unique_ptr<LinkExecutor> executor = nullptr);
    // Stops the writer; waits for it only where that is safe (see
    // waitStopped).
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    // Starts the writer thread for one open of the link. False when the
    // writer of the last open has not ended yet or no thread can be made.
    bool start();
    // Tells the writer to end: what is queued fails, timers are dropped, and
    // the thread ends after the step it is writing. Never waits.
    void stop();
    // Waits at most `limit` for the writer to end; true when none runs.
    bool waitStopped(std::chrono::milliseconds limit);
    bool running() const;

    // Request steps: accepted only while requests are accepted.
    Queued enqueue(Step step);
    // Steps that stand or fall together (those without a chain of their own
    // get one): all or none are queued.
    Queued enqueueChain(std::vector<Step> steps);
    // A follow-up of the telephone's own messages: written before any
    // request step.
    Queued enqueueFollowUp(Step step);
    // While refused, only steps of the link itself are taken.
    void acceptRequests(bool accept);
    // Every queued step fails now (the device has gone), on the caller's
    // thread; the writer keeps running.
    void failQueued();
    // A new chain number for steps that stand or fall together.
    std::uint64_t newChain();
    // Runs `action` on the writer thread once `delay` has passed, unless the
    // queue stops first.
    void after(std::chrono::milliseconds delay, std::function<void()> action);

    // Reader thread: bytes arrived now. Never blocks for long.
    void noteBytesReceived();
    // Parser thread: what the link knows has changed; waiting steps look again.
    void noteChange();

    // Commands written in this process although the reader took bytes
    // between the writer's last look at the wire and the end of the write:
    // the silence rule as the provider can see it (for the benchmarks).
    static std::uint64_t commandsThatCrossedTalk();

    // Whether the caller is the writer thread itself.
    bool onWriterThread() const;
    // Waits until every queued step has been handled, at most `limit`.
    bool waitIdle(std::chrono::milliseconds limit);
    // Waits until the wire has been quiet for kQuietPeriod, at most `limit`.
    bool waitQuiet(std::chrono::milliseconds limit);

private:
    struct Timer {
        Clock::time_point due;
        std::function<void()> action;
    };
    bool run();
    void handle(std::unique_lock<std::mutex>& lock, std::deque<Step>& lane);
    void handleFollowUps(std::unique_lock<std::mutex>& lock);
    enum class Outcome {
        Written,
        Failed,
        Dropped
    };
    Outcome execute(std::unique_lock<std::mutex>& lock, Step& step);
    bool waitReady(std::unique_lock<std::mutex>& lock, Step& step);
    bool waitQuietLocked(std::unique_lock<std::mutex>& lock, Clock::time_point giveUp);
    void fireDueTimers(std::unique_lock<std::mutex>& lock);
    void failChain(std::uint64_t chain);
    void failAll(std::unique_lock<std::mutex>& lock);
    bool accepts(const Step& step) const;

    Writer writer_;
    InputCheck inputWaiting_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Step> steps_;
    std::deque<Step> followUps_;
    std::vector<Timer> timers_;
    // The last byte received, or the end of the last command written.
    Clock::time_point lastTraffic_{};
    std::uint64_t changes_ = 0;
    // While a command is being written: when the reader first stamped bytes
    // after the writer's last look (max: not yet).
    bool writing_ = false;
    Clock::time_point firstReceivedInWrite_ = Clock::time_point::max();
    std::uint64_t chains_ = 0;
    int busy_ = 0;  // steps being handled (a follow-up inside a waiting step)
    bool running_ = false;
    bool stopping_ = false;
    bool acceptingRequests_ = true;
    std::unique_ptr<LinkExecutor> executor_;
};
