/*
 * Spaces queued chunks out in time as a serial line would. The caller asks nextTime when to wake,
 * writes at most writable bytes from data, and reports the number written to consumed, which
 * advances the queue and hands back the labels of finished chunks. The class does no I/O and reads
 * no clock; the caller passes in the time.
 */
#include "tools/simulator/output_pacer.h"

#include <algorithm>

namespace zk2::sim {

// 8N1 is 1 + 8 + 1 = 10 bits, about 1.04 ms at 9600 baud; 7E2 is 1 + 7 + 1 + 2 = 11 bits. A rate
// of 0 turns pacing off.
OutputPacer::Clock::duration OutputPacer::characterTime(unsigned baudRate,
                                                        const std::string& format)
{
    if (baudRate == 0)
        return Clock::duration{0};
    unsigned bits = 1;  // start bit
    bits += format.find('7') != std::string::npos ? 7 : 8;
    if (format.find('E') != std::string::npos || format.find('O') != std::string::npos)
        ++bits;
    bits += format.find('2') != std::string::npos ? 2 : 1;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(
        static_cast<long long>(bits) * 1000000000LL / static_cast<long long>(baudRate)));
}

void OutputPacer::push(Chunk chunk)
{
    if (chunk.bytes.empty())
        return;
    queue_.push_back(std::move(chunk));
}

void OutputPacer::clear()
{
    queue_.clear();
    // The offset counts into the head chunk, so it must go with the queue.
    offset_ = 0;
}

OutputPacer::Clock::time_point OutputPacer::startOfHead() const
{
    const Chunk& head = queue_.front();
    Clock::time_point start = head.notBefore;
    // The gap counts from the end of the previous chunk and holds back just the first byte of this
    // one.
    if (offset_ == 0 && head.gap > Clock::duration{0})
        start = std::max(start, lastChunkEnd_ + head.gap);
    if (characterTime_ > Clock::duration{0})
        start = std::max(start, lineFree_);
    return start;
}

std::size_t OutputPacer::writable(Clock::time_point now) const
{
    if (queue_.empty())
        return 0;
    const std::size_t left = queue_.front().bytes.size() - offset_;
    const Clock::time_point start = startOfHead();
    if (now < start)
        return 0;
    if (left == 0)
        return 0;
    if (characterTime_ <= Clock::duration{0})
        return left;
    // A late wake-up may catch up a little, never in a burst: bytes leave
    // at most maxBurst at a time, as a UART with a short FIFO would.
    const auto due = static_cast<std::size_t>((now - start) / characterTime_) + 1;
    return std::min({left, due, maxBurst});
}

const char* OutputPacer::data() const
{
    return queue_.empty() ? nullptr : queue_.front().bytes.data() + offset_;
}

std::optional<OutputPacer::Clock::time_point> OutputPacer::nextTime(Clock::time_point now) const
{
    if (queue_.empty())
        return std::nullopt;
    return std::max(now, startOfHead());
}

std::vector<std::string> OutputPacer::consumed(std::size_t n, Clock::time_point now)
{
    std::vector<std::string> done;
    if (queue_.empty())
        return done;
    if (n > 0 && characterTime_ > Clock::duration{0}) {
        // The n bytes went out one character time apart from their start,
        // at the earliest one character time before now.
        const Clock::time_point start = std::max(startOfHead(), now - characterTime_);
        // With 1 ms characters, 3 bytes written 5 ms late count from now - 1 ms, so the line is
        // free at now + 2 ms.
        lineFree_ = start + characterTime_ * static_cast<long>(n);
    }
    offset_ += n;
    while (!queue_.empty() && offset_ >= queue_.front().bytes.size()) {
        if (!queue_.front().label.empty())
            done.push_back(queue_.front().label);
        queue_.pop_front();
        offset_ = 0;
        lastChunkEnd_ = now;
    }
    return done;
}

}  // namespace zk2::sim
