#include "config/trace_log.h"

#include "config/config_key.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace {

// Builds the record as the file is to hold it: the file is a text file
// (C run-time mode "a" on Windows), so every LF is stored as CR LF.
std::string formatRecord(const unsigned char* data, std::size_t length, int direction)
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

// Two locks, so that the reader thread never waits for the file. `mutex`
// guards the queue and what the receiving threads have gathered, and is
// held only for work in memory. `fileMutex` lets one flush at a time take
// the queue and write it, so that batches reach the file in the order they
// were queued; it is never taken by queueTrace.
struct TraceState {
    std::mutex mutex;
    std::map<std::thread::id, ReceivedLines> received;
    std::deque<std::string> queue;
    std::size_t queuedBytes = 0;
    std::size_t dropped = 0;  // records dropped since the last note
    std::function<std::chrono::steady_clock::time_point()> clock;
    std::mutex fileMutex;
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

std::string formatRecord(const std::string& block, int direction)
{
    return formatRecord(reinterpret_cast<const unsigned char*>(block.data()), block.size(),
                        direction);
}

std::string droppedNote(std::size_t dropped)
{
    return "L: " + std::to_string(dropped) + " records dropped: the trace queue was full\r\r\n";
}

// Queues one record, or drops it when the queue is full; the first record
// that fits after a drop is preceded by the note of what was dropped (the
// state's lock held).
void enqueue(TraceState& state, std::string record)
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
        std::string note = droppedNote(state.dropped);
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
    for (auto& entry : state.received)
        enqueue(state, formatRecord(entry.second.take(), TRACE_RECEIVED));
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
            std::string record = formatRecord(it->second.take(), TRACE_RECEIVED);
            state.received.erase(it);
            enqueue(state, std::move(record));
        } catch (...) {
            // Out of memory: the record is lost.
        }
    }
};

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

void queueTrace(const void* data, std::size_t length, int direction)
{
    if (data == nullptr || length == 0)
        return;
    try {
        TraceState& state = traceState();
        if (direction == TRACE_WRITTEN) {
            std::lock_guard<std::mutex> lock(state.mutex);
            queueAllReceived(state);  // what came first is recorded first
            enqueue(state,
                    formatRecord(static_cast<const unsigned char*>(data), length, direction));
            return;
        }
        thread_local ReceivingThread receivingThread;
        (void)receivingThread;
        std::lock_guard<std::mutex> lock(state.mutex);
        const auto now = state.clock ? state.clock() : std::chrono::steady_clock::now();
        for (const std::string& block : state.received[std::this_thread::get_id()].add(
                 static_cast<const char*>(data), length, now)) {
            enqueue(state, formatRecord(block, direction));
        }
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
        std::deque<std::string> queued;
        std::size_t dropped = 0;
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            queued.swap(state.queue);
            state.queuedBytes = 0;
            dropped = std::exchange(state.dropped, 0);
            pendingRecords = false;
        }
        if (queued.empty() && dropped == 0)
            return;
        std::string records;
        std::size_t size = 0;
        for (const std::string& record : queued)
            size += record.size();
        records.reserve(size);
        for (const std::string& record : queued)
            records += record;
        // Dropped after everything that was queued: nothing got in since.
        if (dropped > 0)
            records += droppedNote(dropped);
        appendTraceBytes(traceFilePath(), records);
    } catch (...) {
        // Out of memory: what was queued is lost.
    }
}

void writeTrace(const void* data, std::size_t length, int direction)
{
    queueTrace(data, length, direction);
    flushQueuedTrace();
}

void writeTraceNote(const std::string& text)
{
    if (text.empty())
        return;
    try {
        TraceState& state = traceState();
        std::lock_guard<std::mutex> lock(state.mutex);
        queueAllReceived(state);
        // The file is a text file: the line end is stored as CR CR LF, as
        // the other records' added line ends are.
        enqueue(state, "L: " + text + "\r\r\n");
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
