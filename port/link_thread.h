#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

// One thread of a link (reader, parser, writer): started once, told to end by
// its owner's own signal, and waited for only with a bound.
//
// Waiting is the owner's choice and never implicit: the destructor does not
// wait. A thread that is still running when its LinkThread goes away is let
// go and ends by itself; on Windows each thread holds a reference to the
// module and leaves with FreeLibraryAndExitThread, so its code stays mapped
// until it has returned, whoever unloads the library meanwhile. That is what
// makes it safe never to wait inside DllMain.
class LinkThread {
public:
    LinkThread();
    ~LinkThread();
    LinkThread(const LinkThread&) = delete;
    LinkThread& operator=(const LinkThread&) = delete;

    // Runs `body` on a new thread; false when this LinkThread has started one
    // already or none can be made.
    bool start(std::function<void()> body);
    bool started() const;
    // Whether the caller is this thread.
    bool isCurrent() const;
    // Waits at most `limit` for the body to return; true when it has returned
    // (or none was started). Never call it from the thread itself.
    bool wait(std::chrono::milliseconds limit);
    // Whether the body has returned; what it captured has been released by
    // then.
    bool ended() const;

    // From now on no LinkThread waits in this process: wait() only tells
    // whether the thread has ended. For the library's unload inside DllMain,
    // where waiting for a thread to end can deadlock on the loader lock.
    static void forbidWaiting();

    struct State;

private:
    std::shared_ptr<State> state_;
};

// The thread of a worker that runs one open of the link at a time (the
// writer, the parser): a new thread only once the last one has ended, so two
// never run the worker's loop at once; waited for only with a bound.
class LinkWorker {
public:
    // Starts `body` on a new thread; false while the last one still runs or
    // when no thread can be made.
    bool start(std::function<void()> body);
    // Waits at most `limit` for the last thread to end; true when none runs.
    bool waitEnded(std::chrono::milliseconds limit) const;
    bool isCurrent() const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<LinkThread> thread_;
};
