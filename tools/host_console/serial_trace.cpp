/*
 * Polls the trace file on a thread of its own and turns each finished record of the conversation
 * into an event for the log. The constructor notes the file's size before the thread starts; from
 * then on only that thread touches the offset and the unfinished tail, so the mutex covers just
 * the stop flag. The destructor sets the flag, and the loop reads once more before it ends.
 */
#include "tools/host_console/serial_trace.h"

#include <chrono>
#include <filesystem>
#include <fstream>

#include "config/text_encoding.h"

namespace {

// How often the file is looked at: well below what a person notices.
constexpr std::chrono::milliseconds kPollInterval{10};

std::uintmax_t fileSize(const std::string& path)
{
    // A missing or unreadable file counts as empty instead of throwing.
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}

}  // namespace

SerialTraceFollower::SerialTraceFollower(std::string path, EventLog& log)
    : path_(std::move(path)),
      log_(log),
      offset_(fileSize(path_))
{
    follower_ = std::thread([this] { followLoop(); });
}

SerialTraceFollower::~SerialTraceFollower()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_one();
    follower_.join();
}

bool SerialTraceFollower::recordEvent(const std::string& record, HostEvent& event)
{
    const bool written = record.rfind("W: ", 0) == 0;
    if (!written && record.rfind("R: ", 0) != 0) {
        return false;  // "L: " notes of the connection, and anything else
    }
    std::size_t begin = 3;
    std::size_t end = record.size();
    // Line ends are stripped on both sides, so "W: ATZ\r" leaves "ATZ"; a record with nothing else
    // in it gives no event.
    while (begin < end && (record[begin] == '\r' || record[begin] == '\n')) {
        ++begin;
    }
    while (end > begin && (record[end - 1] == '\r' || record[end - 1] == '\n')) {
        --end;
    }
    if (begin == end) {
        return false;
    }
    event.message = "SERIAL";
    event.at = HostEvent::Clock::now();
    event.set("direction", written ? "to_phone" : "from_phone")
        .set("text", ansiToUtf8(record.substr(begin, end - begin)));
    return true;
}

void SerialTraceFollower::followLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The predicate also catches a stop set while the lock was released for reading, when the
        // notification finds nobody waiting.
        const bool stopping = stopped_.wait_for(lock, kPollInterval, [this] { return stopping_; });
        lock.unlock();
        readAppended();
        lock.lock();
        if (stopping) {
            return;
        }
    }
}

void SerialTraceFollower::readAppended()
{
    const std::uintmax_t size = fileSize(path_);
    if (size < offset_) {
        offset_ = 0;  // the file was removed or emptied: it starts again
        partial_.clear();
    }
    if (size == offset_) {
        return;
    }
    std::ifstream in(path_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string bytes(static_cast<std::size_t>(size - offset_), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The read may deliver less than asked; the offset advances by the bytes received, so the rest
    // comes with a later poll.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    offset_ += bytes.size();
    partial_ += bytes;
    // Every record ends in LF (an LF of the data is stored as CR LF too).
    std::size_t start = 0;
    for (std::size_t lf = partial_.find('\n'); lf != std::string::npos;
         lf = partial_.find('\n', start)) {
        HostEvent event;
        if (recordEvent(partial_.substr(start, lf - start), event)) {
            log_.add(event);
        }
        start = lf + 1;
    }
    // Keeps the tail for the next read: "W: ATZ\r\nR: O" yields ATZ and leaves "R: O".
    partial_.erase(0, start);
}
