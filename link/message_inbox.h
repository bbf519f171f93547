#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "link/link_executor.h"

// The bytes the reader thread has received, handed to the link's parser on
// a thread of its own. The reader only copies the bytes in and returns: it
// never waits for a line's lock or for the parser, so the moment it stamps
// is the moment the bytes arrived.
//
// The parser thread lives exactly one open of the link: start() begins it,
// stop() tells it to end and waitStopped() waits for it with a bound. What
// is posted while no parser runs is dropped; nothing starts a thread as a
// side effect of a post. The parser runs on its executor: a thread of its
// own, or a harness's thread (ManualExecutor).
class MessageInbox {
public:
    using Handler = std::function<void(const char* bytes, std::size_t count)>;

    // Without an executor the parser runs on a thread of its own.
    explicit MessageInbox(Handler handler, std::unique_ptr<LinkExecutor> executor = nullptr);
    ~MessageInbox();
    MessageInbox(const MessageInbox&) = delete;
    MessageInbox& operator=(const MessageInbox&) = delete;

    // Starts the parser thread for one open of the link; false when the
    // parser of the last open has not ended yet or no thread can be made.
    bool start();
    // Tells the parser to end; what is still queued is dropped. Never waits.
    void stop();
    // Waits at most `limit` for the parser to end; true when none runs.
    bool waitStopped(std::chrono::milliseconds limit);

    // Reader thread: queues a copy of the bytes.
    void post(const char* bytes, std::size_t count);
    // Runs `action` on the parser thread, in order with what was posted
    // before it.
    void postAction(std::function<void()> action);
    // Waits until every block posted so far has been handled, at most `limit`.
    bool waitIdle(std::chrono::milliseconds limit);
    bool onParserThread() const;

private:
    struct Block {
        std::string bytes;
        std::function<void()> action;  // instead of bytes
    };
    bool run();
    void queue(Block block);
    void handle(const Block& block);

    Handler handler_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Block> blocks_;
    bool busy_ = false;
    bool running_ = false;
    bool stopping_ = false;
    std::unique_ptr<LinkExecutor> executor_;
};
