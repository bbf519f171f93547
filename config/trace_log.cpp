#include "config/trace_log.h"

#include "config/config_key.h"

#include <map>
#include <mutex>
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

// One record at a time, so that the sending thread's and the reading
// thread's records never interleave inside the file; it also guards what
// the receiving threads have gathered.
struct TraceState {
    std::mutex mutex;
    std::map<std::thread::id, ReceivedLines> received;
    std::function<std::chrono::steady_clock::time_point()> clock;
};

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

// Every gathered received block, as records (the state's lock held).
std::string takeAllReceived(TraceState& state)
{
    std::string records;
    for (auto& entry : state.received)
        records += formatRecord(entry.second.take(), TRACE_RECEIVED);
    return records;
}

void append(const std::string& records)
{
    if (!records.empty())
        appendTraceBytes(traceFilePath(), records);
}

// Records what a receiving thread has gathered when the thread ends (the
// connection closes).
struct ReceivingThread {
    ~ReceivingThread()
    {
        TraceState& state = traceState();
        std::lock_guard<std::mutex> lock(state.mutex);
        const auto it = state.received.find(std::this_thread::get_id());
        if (it == state.received.end())
            return;
        const std::string record = formatRecord(it->second.take(), TRACE_RECEIVED);
        state.received.erase(it);
        append(record);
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

void writeTrace(const void* data, std::size_t length, int direction)
{
    if (data == nullptr || length == 0) {
        return;
    }
    TraceState& state = traceState();
    if (direction == TRACE_WRITTEN) {
        std::lock_guard<std::mutex> lock(state.mutex);
        append(takeAllReceived(state) +
               formatRecord(static_cast<const unsigned char*>(data), length, direction));
        return;
    }
    thread_local ReceivingThread receivingThread;
    (void)receivingThread;
    std::lock_guard<std::mutex> lock(state.mutex);
    const auto now = state.clock ? state.clock() : std::chrono::steady_clock::now();
    std::string records;
    for (const std::string& block : state.received[std::this_thread::get_id()].add(
             static_cast<const char*>(data), length, now)) {
        records += formatRecord(block, direction);
    }
    append(records);
}

void writeTraceNote(const std::string& text)
{
    if (text.empty())
        return;
    TraceState& state = traceState();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The file is a text file: the line end is stored as CR CR LF, as the
    // other records' added line ends are.
    append(takeAllReceived(state) + "L: " + text + "\r\r\n");
}

void flushReceivedTrace()
{
    TraceState& state = traceState();
    std::lock_guard<std::mutex> lock(state.mutex);
    append(takeAllReceived(state));
}

void setTraceClock(std::function<std::chrono::steady_clock::time_point()> clock)
{
    TraceState& state = traceState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.clock = std::move(clock);
}
