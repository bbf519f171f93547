#include "config/trace_log.h"

#include "config/config_key.h"
#include "config/diagnostics.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

using WallTime = std::chrono::system_clock::time_point;

// Builds a level-1 record as the file is to hold it: the file is a text
// file (C run-time mode "a" on Windows), so every LF is stored as CR LF.
std::string formatClassicRecord(const unsigned char* data, std::size_t length, int direction)
{
    bool hasCr = false;
    bool hasLf = false;
    bool hasOther = false;
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] == '\r')
            hasCr = true;
        else if (data[i] == '\n')
            hasLf = true;
        else
            hasOther = true;
    }
    if (!hasOther) {
        return std::string();
    }
    std::string record(direction != 0 ? "R: " : "W: ");
    record.reserve(3 + 2 * length + 3);
    for (std::size_t i = 0; i < length; ++i) {
        if (data[i] == '\n')
            record += '\r';
        record += static_cast<char>(data[i]);
    }
    if (!hasCr || !hasLf) {
        record += "\r\r\n";
    }
    return record;
}

bool isLineEnd(unsigned char byte)
{
    return byte == '\r' || byte == '\n';
}

// Builds a level-2 record: time, port, direction and the text in one line;
// empty for a text of only line ends.
std::string formatTimedRecord(WallTime time, const char* port, char direction,
                              const unsigned char* data, std::size_t length)
{
    std::size_t begin = 0;
    std::size_t end = length;
    while (begin < end && isLineEnd(data[begin]))
        ++begin;
    while (end > begin && isLineEnd(data[end - 1]))
        --end;
    if (begin == end)
        return std::string();
    static const char kHex[] = "0123456789ABCDEF";
    std::string record = formatTraceTime(time);
    record += ' ';
    record += (port != nullptr && *port != '\0') ? port : "-";
    record += ' ';
    record += direction;
    record += ' ';
    for (std::size_t i = begin; i < end; ++i) {
        const unsigned char byte = data[i];
        if (byte < 0x20 || byte == 0x7F || byte == '\\') {
            record += "\\x";
            record += kHex[byte >> 4];
            record += kHex[byte & 0x0F];
        } else {
            record += static_cast<char>(byte);
        }
    }
    record += "\r\n";
    return record;
}

bool isTimedLevel(std::int32_t level)
{
    return level >= 2;
}

// A record as it is queued: formed already (level 1, whose records carry no
// time), or for level 2 the bytes with their time, port and direction, formed
// only when the file is written. So a thread that queues, the reader thread
// above all, never formats a time (the local time takes the C library's
// time zone lock).
struct QueuedRecord {
    std::string text;  // the record, or the bytes of a timed record
    WallTime time{};
    std::string port;
    char direction = 0;  // 'R', 'W' or 'L' for a timed record; 0: text is the record

    bool empty() const { return text.empty(); }
    std::size_t size() const { return text.size() + port.size(); }
    std::string formed() const
    {
        if (direction == 0)
            return text;
        return formatTimedRecord(time, port.c_str(), direction,
                                 reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
};

QueuedRecord formatRecord(std::int32_t level, WallTime time, const char* port,
                          const unsigned char* data, std::size_t length, int direction)
{
    if (!isTimedLevel(level))
        return QueuedRecord{formatClassicRecord(data, length, direction), {}, {}, 0};
    return QueuedRecord{std::string(reinterpret_cast<const char*>(data), length), time,
                        port != nullptr ? port : "", direction != 0 ? 'R' : 'W'};
}

// What one receiving thread has gathered, with the port it reads and the
// time its last bytes arrived.
struct Receiving {
    ReceivedLines lines;
    std::string port;
    WallTime last{};
};

// Two locks, so that the reader thread never waits for the file. `mutex`
// guards the queue and what the receiving threads have gathered, and is
// held only for work in memory. `fileMutex` lets one flush at a time take
// the queue and write it, so that batches reach the file in the order they
// were queued; it is never taken by queueTrace.
struct TraceState {
    std::mutex mutex;
    std::map<std::thread::id, Receiving> received;
    std::deque<QueuedRecord> queue;
    std::size_t queuedBytes = 0;
    std::size_t dropped = 0;  // records dropped since the last note
    std::function<std::chrono::steady_clock::time_point()> clock;
    std::function<WallTime()> wallClock;
    TraceSettings settings;
    // Set when the full file could not be renamed: nothing more is traced.
    std::atomic<bool> stopped{false};
    std::mutex fileMutex;

    WallTime wallNow() const { return wallClock ? wallClock() : std::chrono::system_clock::now(); }
};

// Set while the queue holds something to write: a flush with nothing to do
// returns without a lock, and without touching the state (a writer that
// runs on while the process ends finds no trace state destroyed under it
// when nothing was traced). Trivially destructible, it outlives the state.
std::atomic<bool> pendingRecords{false};

TraceState& traceState()
{
    static TraceState state;
    return state;
}

// The record of a received block (the state's lock held).
QueuedRecord formatReceived(const TraceState& state, const std::string& block, WallTime time,
                            const std::string& port)
{
    return formatRecord(state.settings.level, time, port.c_str(),
                        reinterpret_cast<const unsigned char*>(block.data()), block.size(),
                        TRACE_RECEIVED);
}

// A note of the trace's own (the state's lock held).
QueuedRecord formatNote(const TraceState& state, const char* port, const std::string& text)
{
    if (!isTimedLevel(state.settings.level)) {
        // The file is a text file: the line end is stored as CR CR LF, as
        // the other records' added line ends are.
        return QueuedRecord{"L: " + text + "\r\r\n", {}, {}, 0};
    }
    std::size_t skip = 0;
    const std::size_t portLength = port != nullptr ? std::char_traits<char>::length(port) : 0;
    if (portLength > 0 && text.size() > portLength && text.compare(0, portLength, port) == 0 &&
        text[portLength] == ' ')
        skip = portLength + 1;  // the record names the port already
    return QueuedRecord{text.substr(skip), state.wallNow(), port != nullptr ? port : "", 'L'};
}

QueuedRecord droppedNote(const TraceState& state, std::size_t dropped)
{
    return formatNote(state, nullptr,
                      std::to_string(dropped) + " records dropped: the trace queue was full");
}

// Queues one record, or drops it when the queue is full; the first record
// that fits after a drop is preceded by the note of what was dropped (the
// state's lock held).
void enqueue(TraceState& state, QueuedRecord record)
{
    if (record.empty())
        return;
    pendingRecords = true;
    if (state.queue.size() >= kTraceQueueRecords ||
        state.queuedBytes + record.size() > kTraceQueueBytes) {
        ++state.dropped;
        return;
    }
    if (state.dropped > 0) {
        QueuedRecord note = droppedNote(state, state.dropped);
        state.queuedBytes += note.size();
        state.queue.push_back(std::move(note));
        state.dropped = 0;
    }
    state.queuedBytes += record.size();
    state.queue.push_back(std::move(record));
}

// Queues every gathered received block (the state's lock held).
void queueAllReceived(TraceState& state)
{
    for (auto& entry : state.received) {
        Receiving& receiving = entry.second;
        enqueue(state,
                formatReceived(state, receiving.lines.take(), receiving.last, receiving.port));
    }
}

// Queues what a receiving thread has gathered when the thread ends (the
// connection closes, and flushes after it).
struct ReceivingThread {
    ~ReceivingThread()
    {
        try {
            TraceState& state = traceState();
            std::lock_guard<std::mutex> lock(state.mutex);
            const auto it = state.received.find(std::this_thread::get_id());
            if (it == state.received.end())
                return;
            Receiving& receiving = it->second;
            QueuedRecord record =
                formatReceived(state, receiving.lines.take(), receiving.last, receiving.port);
            state.received.erase(it);
            enqueue(state, std::move(record));
        } catch (...) {
            // Out of memory: the record is lost.
        }
    }
};

// Stops tracing when the full file cannot be renamed, with one report.
void stopTrace(TraceState& state, const std::string& path, const std::string& oldPath,
               std::uint32_t maxKB, const std::string& why)
{
    if (state.stopped.exchange(true))
        return;
    reportDiagnostic(DiagnosticEvent::LineSettingUnusual, "Trace",
                     "Trace: " + path + " has reached TraceMaxKB (" + std::to_string(maxKB) +
                         " KB) and cannot be renamed to " + oldPath + " (" + why +
                         "); tracing stopped so that the file does not grow further");
}

// Appends level-2 records and keeps the file below the limit: when the next
// record would pass it, the file becomes the .old file and is begun again
// (the file lock held).
void writeTimedRecords(TraceState& state, const std::deque<QueuedRecord>& records,
                       std::uint32_t maxKB)
{
    const std::uint64_t limit = std::uint64_t{maxKB} * 1024;
    const std::string path = traceFilePath();
    std::uint64_t size = traceFileSize(path);
    std::string chunk;
    for (const QueuedRecord& queued : records) {
        std::string record = queued.formed();
        if (record.empty())
            continue;
        if (record.size() > limit) {
            // Longer than a whole file: cut, keeping its line end.
            record.resize(static_cast<std::size_t>(limit) - 2);
            record += "\r\n";
        }
        if (size + chunk.size() + record.size() > limit) {
            if (!chunk.empty()) {
                appendTraceBytes(path, chunk);
                chunk.clear();
            }
            const std::string oldPath = oldTraceFilePath();
            std::string why;
            if (!replaceTraceFile(path, oldPath, why)) {
                stopTrace(state, path, oldPath, maxKB, why);
                return;
            }
            size = 0;
        }
        chunk += record;
    }
    if (!chunk.empty())
        appendTraceBytes(path, chunk);
}

}  // namespace

std::vector<std::string> ReceivedLines::add(const char* data, std::size_t length,
                                            std::chrono::steady_clock::time_point now)
{
    std::vector<std::string> blocks;
    if (!pending_.empty() && now - last_ >= kPause)
        blocks.push_back(take());
    last_ = now;
    for (std::size_t i = 0; i < length; ++i) {
        pending_ += data[i];
        if (data[i] == '\n')
            blocks.push_back(take());
    }
    return blocks;
}

std::string ReceivedLines::take()
{
    return std::exchange(pending_, std::string());
}

std::int32_t readTraceLevel(HINSTANCE moduleInstance)
{
    const RegistryKey key = openConfigKeyForReading(moduleInstance);
    return static_cast<std::int32_t>(key.readDword("Trace").value_or(0));
}

std::uint32_t readTraceMaxKB(HINSTANCE moduleInstance)
{
    const RegistryKey key = openConfigKeyForReading(moduleInstance);
    const std::uint32_t maxKB = key.readDword("TraceMaxKB").value_or(0);
    return maxKB != 0 ? maxKB : kTraceMaxKBDefault;
}

void setTraceSettings(const TraceSettings& settings)
{
    TraceState& state = traceState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.settings = settings;
    if (state.settings.maxKB == 0)
        state.settings.maxKB = kTraceMaxKBDefault;
}

void queueTrace(const char* port, const void* data, std::size_t length, int direction)
{
    if (data == nullptr || length == 0)
        return;
    try {
        TraceState& state = traceState();
        if (state.stopped)
            return;
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        if (direction == TRACE_WRITTEN) {
            std::lock_guard<std::mutex> lock(state.mutex);
            queueAllReceived(state);  // what came first is recorded first
            enqueue(state, formatRecord(state.settings.level, state.wallNow(), port, bytes, length,
                                        direction));
            return;
        }
        thread_local ReceivingThread receivingThread;
        (void)receivingThread;
        std::lock_guard<std::mutex> lock(state.mutex);
        const auto now = state.clock ? state.clock() : std::chrono::steady_clock::now();
        const WallTime wall = state.wallNow();
        Receiving& receiving = state.received[std::this_thread::get_id()];
        const char* portName = port != nullptr ? port : "";
        if (receiving.port != portName)
            receiving.port = portName;
        for (const std::string& block :
             receiving.lines.add(static_cast<const char*>(data), length, now)) {
            // A line ends with the bytes that came now; a block cut at a
            // pause ended with the bytes before.
            const WallTime arrived = block.back() == '\n' ? wall : receiving.last;
            enqueue(state, formatReceived(state, block, arrived, receiving.port));
        }
        receiving.last = wall;
    } catch (...) {
        // Out of memory: the block is lost, nothing else is.
    }
}

void flushQueuedTrace()
{
    if (!pendingRecords)
        return;
    try {
        TraceState& state = traceState();
        std::lock_guard<std::mutex> file(state.fileMutex);
        std::deque<QueuedRecord> queued;
        TraceSettings settings;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            queued.swap(state.queue);
            state.queuedBytes = 0;
            // Dropped after everything that was queued: nothing got in since.
            const std::size_t dropped = std::exchange(state.dropped, 0);
            if (dropped > 0)
                queued.push_back(droppedNote(state, dropped));
            settings = state.settings;
            pendingRecords = false;
        }
        if (queued.empty() || state.stopped)
            return;
        if (isTimedLevel(settings.level)) {
            writeTimedRecords(state, queued, settings.maxKB);
            return;
        }
        std::string records;
        std::size_t size = 0;
        for (const QueuedRecord& record : queued)
            size += record.size();
        records.reserve(size);
        for (const QueuedRecord& record : queued)
            records += record.formed();
        appendTraceBytes(traceFilePath(), records);
    } catch (...) {
        // Out of memory: what was queued is lost.
    }
}

void writeTrace(const char* port, const void* data, std::size_t length, int direction)
{
    queueTrace(port, data, length, direction);
    flushQueuedTrace();
}

void writeTraceNote(const char* port, const std::string& text)
{
    if (text.empty())
        return;
    try {
        TraceState& state = traceState();
        if (state.stopped)
            return;
        std::lock_guard<std::mutex> lock(state.mutex);
        queueAllReceived(state);
        enqueue(state, formatNote(state, port, text));
    } catch (...) {
        // Out of memory: the note is lost.
    }
    flushQueuedTrace();
}

void flushReceivedTrace()
{
    try {
        TraceState& state = traceState();
        std::lock_guard<std::mutex> lock(state.mutex);
        queueAllReceived(state);
    } catch (...) {
        // Out of memory: what was gathered is lost.
    }
    flushQueuedTrace();
}

void setTraceClock(std::function<std::chrono::steady_clock::time_point()> clock)
{
    TraceState& state = traceState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.clock = std::move(clock);
}

void setTraceWallClock(std::function<std::chrono::system_clock::time_point()> clock)
{
    TraceState& state = traceState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.wallClock = std::move(clock);
}

void resumeStoppedTrace()
{
    traceState().stopped = false;
}
