// The link's writer on its own: one writer per open that nothing brings back
// once it is told to stop, the telephone's follow-ups before request steps,
// a bounded request lane, and commands dropped when their call has gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/command_queue.h"
#include "link/manual_executor.h"

using namespace std::chrono_literals;

namespace {

// A wire that records what is written and can hold a write (as a port whose
// output does not drain) until released.
class Wire {
public:
    bool write(const std::string& bytes)
    {
        if (writers_.fetch_add(1) != 0)
            overlapped_ = true;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            written_.push_back(bytes);
            changed_.notify_all();
            changed_.wait_for(lock, 10s, [this] { return !held_; });
        }
        writers_.fetch_sub(1);
        return true;
    }
    void hold()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    bool waitForWrites(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return written_.size() >= count; });
    }
    std::vector<std::string> written() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return written_;
    }
    bool overlapped() const { return overlapped_.load(); }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> written_;
    bool held_ = false;
    std::atomic<int> writers_{0};
    std::atomic<bool> overlapped_{false};
};

CommandQueue::Step command(const std::string& text)
{
    CommandQueue::Step step;
    step.text = text;
    return step;
}

class CommandQueueTest : public ::testing::Test {
protected:
    Wire wire;
    CommandQueue queue{[this](const std::string& bytes) { return wire.write(bytes); }};
};

// A request that arrives while the writer is being stopped (here: while it
// is stuck in a write) is refused; it never brings a second writer to life,
// and the next open starts one writer again.
TEST_F(CommandQueueTest, StoppedWriterStaysStopped)
{
    ASSERT_TRUE(queue.start());
    wire.hold();
    ASSERT_EQ(queue.enqueue(command("A")), CommandQueue::Queued::Yes);
    ASSERT_TRUE(wire.waitForWrites(1));
    std::atomic<int> failed{0};
    CommandQueue::Step queued = command("B");
    queued.onFailed = [&] { ++failed; };
    ASSERT_EQ(queue.enqueue(std::move(queued)), CommandQueue::Queued::Yes);

    queue.stop();  // never waits, even with the writer stuck
    std::thread late(
        [&] { EXPECT_EQ(queue.enqueue(command("C")), CommandQueue::Queued::Refused); });
    late.join();
    EXPECT_FALSE(queue.start());  // the old writer has not ended yet
    EXPECT_FALSE(queue.waitStopped(50ms));
    wire.release();
    ASSERT_TRUE(queue.waitStopped(5s));
    EXPECT_EQ(failed.load(), 1);  // what was queued behind the stuck write

    ASSERT_TRUE(queue.start());
    ASSERT_EQ(queue.enqueue(command("D")), CommandQueue::Queued::Yes);
    ASSERT_TRUE(queue.waitIdle(5s));
    EXPECT_EQ(wire.written(), (std::vector<std::string>{"A", "D"}));
    EXPECT_FALSE(wire.overlapped());
}

// A follow-up is written while a request step waits for the telephone, which
// may need the follow-up before it gets where the step waits for it to be.
TEST_F(CommandQueueTest, FollowUpGoesBeforeAWaitingRequestStep)
{
    ASSERT_TRUE(queue.start());
    std::atomic<bool> ready{false};
    CommandQueue::Step waits = command("REQUEST");
    waits.ready = [&] { return ready.load(); };
    waits.readyLimit = 10s;
    ASSERT_EQ(queue.enqueue(std::move(waits)), CommandQueue::Queued::Yes);
    ASSERT_EQ(queue.enqueue(command("BEHIND")), CommandQueue::Queued::Yes);
    std::this_thread::sleep_for(20ms);  // the request step is waiting now
    CommandQueue::Step followUp = command("FOLLOW-UP");
    followUp.onWritten = [&] {
        ready = true;
        queue.noteChange();
    };
    ASSERT_EQ(queue.enqueueFollowUp(std::move(followUp)), CommandQueue::Queued::Yes);
    ASSERT_TRUE(wire.waitForWrites(3));
    EXPECT_EQ(wire.written(), (std::vector<std::string>{"FOLLOW-UP", "REQUEST", "BEHIND"}));
}

// The request lane holds kCapacity steps; beyond that a request is refused
// at once, and a chain is queued whole or not at all.
TEST_F(CommandQueueTest, RequestLaneIsBounded)
{
    ASSERT_TRUE(queue.start());
    wire.hold();
    ASSERT_EQ(queue.enqueue(command("FIRST")), CommandQueue::Queued::Yes);
    ASSERT_TRUE(wire.waitForWrites(1));
    for (std::size_t i = 0; i + 1 < CommandQueue::kCapacity; ++i)
        ASSERT_EQ(queue.enqueue(command("N")), CommandQueue::Queued::Yes) << i;
    std::vector<CommandQueue::Step> chain;
    chain.push_back(command("C1"));
    chain.push_back(command("C2"));
    EXPECT_EQ(queue.enqueueChain(std::move(chain)), CommandQueue::Queued::Full);
    EXPECT_EQ(queue.enqueue(command("N")), CommandQueue::Queued::Yes);
    EXPECT_EQ(queue.enqueue(command("OVER")), CommandQueue::Queued::Full);
    EXPECT_EQ(queue.enqueueFollowUp(command("FOLLOW-UP")), CommandQueue::Queued::Yes);
    wire.release();
    queue.stop();
    ASSERT_TRUE(queue.waitStopped(10s));
}

// A step that is no longer wanted when its turn comes is not written; with
// onDropped its chain goes on, without it the chain fails.
TEST_F(CommandQueueTest, UnwantedStepIsNotWritten)
{
    ASSERT_TRUE(queue.start());
    std::atomic<int> dropped{0};
    std::atomic<int> failed{0};
    std::vector<CommandQueue::Step> goesOn;
    goesOn.push_back(command("GONE"));
    goesOn.back().wanted = [] { return false; };
    goesOn.back().onDropped = [&] { ++dropped; };
    goesOn.push_back(command("NEXT"));
    ASSERT_EQ(queue.enqueueChain(std::move(goesOn)), CommandQueue::Queued::Yes);
    std::vector<CommandQueue::Step> endsHere;
    endsHere.push_back(command("GONE TOO"));
    endsHere.back().wanted = [] { return false; };
    endsHere.back().onFailed = [&] { ++failed; };
    endsHere.push_back(command("NEVER"));
    ASSERT_EQ(queue.enqueueChain(std::move(endsHere)), CommandQueue::Queued::Yes);
    ASSERT_TRUE(queue.waitIdle(5s));
    EXPECT_EQ(wire.written(), std::vector<std::string>{"NEXT"});
    EXPECT_EQ(dropped.load(), 1);
    EXPECT_EQ(failed.load(), 1);
}

// Bytes the telephone sent that the reader has not taken yet are talk too:
// the command waits for silence again after the port says so.
TEST(CommandQueueInput, UnreadInputJustBeforeTheWriteStartsTheQuietWaitAgain)
{
    using Clock = CommandQueue::Clock;
    Wire wire;
    std::atomic<int> checks{0};
    std::atomic<Clock::rep> talkingAt{0};
    CommandQueue queue([&](const std::string& bytes) { return wire.write(bytes); },
                       [&] {
                           if (checks.fetch_add(1) != 0)
                               return false;
                           talkingAt = Clock::now().time_since_epoch().count();
                           return true;
                       });
    ASSERT_TRUE(queue.start());
    ASSERT_EQ(queue.enqueue(command("AT$CAL1")), CommandQueue::Queued::Yes);
    ASSERT_TRUE(wire.waitForWrites(1));
    const Clock::time_point writtenAt = Clock::now();
    EXPECT_EQ(checks.load(), 2);
    EXPECT_GE(writtenAt - Clock::time_point(Clock::duration(talkingAt.load())),
              CommandQueue::kQuietPeriod);
}

// On a manual executor the writer runs on the caller's thread when asked and
// keeps its rules on the executor's clock: commands 100 ms apart, a timer
// fires once the time it waits for has been let pass, and a condition that
// does not hold now gives up at its limit (nothing else runs meanwhile).
TEST(CommandQueueManual, WriterRunsOnTheCallersThreadAndTheExecutorsClock)
{
    using Clock = CommandQueue::Clock;
    auto* executor = new ManualExecutor();
    std::vector<std::pair<std::string, Clock::time_point>> written;
    const std::thread::id caller = std::this_thread::get_id();
    CommandQueue queue(
        [&](const std::string& bytes) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            written.emplace_back(bytes, executor->now());
            return true;
        },
        {}, std::unique_ptr<LinkExecutor>(executor));
    ASSERT_TRUE(queue.start());
    ASSERT_EQ(queue.enqueue(command("A")), CommandQueue::Queued::Yes);
    ASSERT_EQ(queue.enqueue(command("B")), CommandQueue::Queued::Yes);
    bool fired = false;
    queue.after(1s, [&] { fired = true; });
    bool gaveUp = false;
    CommandQueue::Step waits = command("NEVER");
    waits.ready = [] { return false; };
    waits.readyLimit = 10s;
    waits.onFailed = [&] { gaveUp = true; };
    const Clock::time_point before = executor->now();
    EXPECT_TRUE(written.empty());  // nothing runs until asked

    ASSERT_EQ(queue.enqueue(std::move(waits)), CommandQueue::Queued::Yes);
    executor->run();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].first, "A");
    EXPECT_GE(written[1].second - written[0].second, CommandQueue::kQuietPeriod);
    EXPECT_TRUE(gaveUp);
    EXPECT_GE(executor->now() - before, 10s);
    EXPECT_TRUE(fired);  // due within the condition's wait

    fired = false;
    queue.after(30s, [&] { fired = true; });
    executor->run(1s);
    EXPECT_FALSE(fired);
    executor->run(40s);
    EXPECT_TRUE(fired);

    queue.stop();  // ends at once on the caller's thread
    EXPECT_TRUE(queue.waitStopped(0ms));
    EXPECT_FALSE(queue.running());
}

}  // namespace
