#include "config/trace_log.h"

#include "config/config_key.h"

#include <mutex>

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
// thread's records never interleave inside the file.
std::mutex& traceMutex()
{
    static std::mutex mutex;
    return mutex;
}

}  // namespace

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
    const std::string record =
        formatRecord(static_cast<const unsigned char*>(data), length, direction);
    if (record.empty()) {
        return;
    }
    const std::string path = traceFilePath();
    std::lock_guard<std::mutex> lock(traceMutex());
    appendTraceBytes(path, record);
}
