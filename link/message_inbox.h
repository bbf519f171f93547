#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The bytes the reader thread has received, handed to the link's parser on
// a thread of its own. The reader only copies the bytes in and returns: it
// never waits for a line's lock or for the parser, so the moment it stamps
// is the moment the bytes arrived.
class MessageInbox {
public:
    using Handler = std::function<void(const char* bytes, std::size_t count)>;

    // `lost` runs on the parser thread for postLoss, after the blocks
    // posted before it.
    MessageInbox(Handler handler, std::function<void()> lost);
    ~MessageInbox();
    MessageInbox(const MessageInbox&) = delete;
    MessageInbox& operator=(const MessageInbox&) = delete;

    // No thread of its own: post hands the bytes to the handler at once, on
    // the caller's thread (a harness that plays the telephone itself).
    void driveByHand();
    // Reader thread: queues a copy of the bytes, starting the parser thread
    // when it is not running.
    void post(const char* bytes, std::size_t count);
    // Reader thread: the device has gone.
    void postLoss();
    // Waits until every block posted so far has been handled, at most `limit`.
    bool waitIdle(std::chrono::milliseconds limit);
    // Handles what is queued and ends the parser thread; a later post starts
    // it again.
    void stop();
    // Ends the parser thread for good; what is queued is dropped.
    void shutdown();

private:
    void run();
    void end(bool forGood);

    Handler handler_;
    std::function<void()> lost_;
    std::mutex mutex_;
    std::condition_variable changed_;
    struct Block {
        std::string bytes;
        bool lost;  // the device has gone; no bytes
    };
    std::deque<Block> blocks_;
    // Queues a block for the parser thread, or hands it over at once when
    // driven by hand.
    void queue(Block block);
    void handle(const Block& block);
    bool busy_ = false;
    bool stopping_ = false;
    bool shutDown_ = false;
    bool byHand_ = false;
    std::thread thread_;
};
