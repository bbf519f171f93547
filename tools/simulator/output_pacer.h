#pragma once
// OutputPacer: the queue of what the telephone is about to send, and the
// line's timing. Each chunk has a time before which it must not start and
// a gap to keep after the chunk before it (so that split lines arrive in
// separate reads). With a character time set, bytes leave no faster than
// the serial line would carry them. Plain logic; the caller does the I/O.

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace zk2::sim {

class OutputPacer {
public:
    using Clock = std::chrono::steady_clock;

    struct Chunk {
        std::string bytes;
        Clock::time_point notBefore;
        Clock::duration gap{0};
        std::string label;  // recorded as sent once the chunk is out; empty: nothing
    };

    // Time one character takes on the line: (1 + data + parity + stop bits)
    // / baud rate; 0 for no pacing.
    static constexpr std::size_t maxBurst = 2;

    static Clock::duration characterTime(unsigned baudRate, const std::string& format);

    void setCharacterTime(Clock::duration time) { characterTime_ = time; }
    void push(Chunk chunk);
    void clear();
    bool empty() const { return queue_.empty(); }
    // Part of the head chunk has been written, the rest not yet.
    bool midChunk() const { return offset_ > 0; }

    // Bytes of the head chunk that may be written now (0: not yet).
    std::size_t writable(Clock::time_point now) const;
    const char* data() const;
    // When writable() next becomes non-zero; nullopt when nothing is queued.
    std::optional<Clock::time_point> nextTime(Clock::time_point now) const;
    // n bytes of the head were written at `now`; returns the labels of the
    // chunks that are now complete.
    std::vector<std::string> consumed(std::size_t n, Clock::time_point now);

private:
    Clock::time_point startOfHead() const;

    std::deque<Chunk> queue_;
    std::size_t offset_ = 0;  // bytes of the head already written
    Clock::duration characterTime_{0};
    Clock::time_point lineFree_{};      // end of the last character sent
    Clock::time_point lastChunkEnd_{};  // when the previous chunk completed
};

}  // namespace zk2::sim
