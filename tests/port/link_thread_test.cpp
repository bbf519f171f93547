// LinkThread: started once, waited for only with a bound, never waited for
// by its destructor, and never waited for at all once waiting is forbidden.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "port/link_thread.h"

using namespace std::chrono_literals;

namespace {

// Long enough never to be reached on a loaded machine; reaching it fails.
constexpr auto kLimit = 20s;

// Holds the bodies until the test opens it.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool waitOpen(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// What a body saw, shared with it so that it outlives the test's frame if
// it has to.
struct Seen {
    Gate gate;
    std::atomic<int> runs{0};
    std::atomic<bool> current{false};
    std::atomic<bool> waitedForItself{true};
    std::promise<void> finished;
};

// A body that notes itself, blocks until the gate opens and then writes into
// the shared record.
std::function<void()> blockingBody(const std::shared_ptr<Seen>& seen, LinkThread* self)
{
    return [seen, self] {
        ++seen->runs;
        if (self != nullptr) {
            seen->current = self->isCurrent();
            seen->waitedForItself = self->wait(0ms);
        }
        seen->gate.waitOpen(kLimit);
        seen->finished.set_value();
    };
}

bool endsWithin(const LinkThread& thread, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!thread.ended()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST(LinkThread, StartsOnceAndIsWaitedForOnlyWithABound)
{
    auto seen = std::make_shared<Seen>();
    LinkThread thread;
    EXPECT_FALSE(thread.started());
    EXPECT_TRUE(thread.ended());
    EXPECT_TRUE(thread.wait(0ms)) << "nothing started, nothing to wait for";

    ASSERT_TRUE(thread.start(blockingBody(seen, &thread)));
    EXPECT_TRUE(thread.started());
    EXPECT_FALSE(thread.start([seen] { ++seen->runs; })) << "a second start";
    EXPECT_FALSE(thread.isCurrent());

    EXPECT_FALSE(thread.wait(50ms)) << "the body still blocks";
    EXPECT_FALSE(thread.ended());

    seen->gate.open();
    EXPECT_TRUE(thread.wait(kLimit));
    EXPECT_TRUE(thread.ended());
    EXPECT_TRUE(thread.wait(0ms)) << "ended stays ended";
    EXPECT_EQ(seen->runs.load(), 1) << "the refused body never ran";
    EXPECT_TRUE(seen->current.load()) << "isCurrent inside the body";
    EXPECT_FALSE(seen->waitedForItself.load()) << "the thread cannot wait for itself";
}

TEST(LinkThread, WhatTheBodyCapturedIsReleasedWhenItHasEnded)
{
    auto captured = std::make_shared<int>(7);
    std::weak_ptr<int> watch = captured;
    LinkThread thread;
    ASSERT_TRUE(thread.start([captured = std::move(captured)] { EXPECT_EQ(*captured, 7); }));
    ASSERT_TRUE(thread.wait(kLimit));
    EXPECT_TRUE(watch.expired());
}

// The owner goes while its body still blocks: the destructor returns without
// waiting, and the body, released afterwards, still finds what it shares.
TEST(LinkThread, DestroyedWhileItsBodyRunsDoesNotWait)
{
    auto seen = std::make_shared<Seen>();
    std::future<void> finished = seen->finished.get_future();
    auto thread = std::make_unique<LinkThread>();
    ASSERT_TRUE(thread->start(blockingBody(seen, nullptr)));

    std::promise<void> destroyed;
    std::future<void> destroyedFuture = destroyed.get_future();
    std::thread destroyer([&thread, &destroyed] {
        thread.reset();
        destroyed.set_value();
    });
    const bool returned = destroyedFuture.wait_for(kLimit) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the destructor waited for the body";
    EXPECT_EQ(finished.wait_for(0ms), std::future_status::timeout) << "the body had not ended";

    seen->gate.open();
    destroyer.join();
    EXPECT_EQ(finished.wait_for(kLimit), std::future_status::ready);
}

// Forbidding is for the whole process and for good: it runs in a child
// process of its own. A watchdog there ends the child with 3 when a wait
// does wait.
TEST(LinkThreadDeathTest, ForbiddenWaitingAnswersAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::thread([] {
                std::this_thread::sleep_for(10s);
                std::_Exit(3);
            }).detach();
            auto seen = std::make_shared<Seen>();
            LinkThread thread;
            if (!thread.start(blockingBody(seen, nullptr)))
                std::_Exit(4);
            LinkThread::forbidWaiting();
            if (thread.wait(24h))
                std::_Exit(5);  // the body still blocks
            seen->gate.open();
            if (!endsWithin(thread, kLimit) || !thread.wait(24h))
                std::_Exit(6);  // ended: wait says so
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
