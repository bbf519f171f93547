// The trace log: blocks of bytes written to or read from a telephone,
// appended as records to "C:\TSPITrace.dat" (on Linux the file of that name
// in the prefix's drive_c) while the registry value "Trace" asks for it.
#pragma once

#include "tapi/tapi_types.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The trace level: "Trace" (REG_DWORD) of the configuration key, opened for
// reading only; 0 when the key or the value cannot be read. Tracing is on
// only for a level greater than 0 (0xFFFFFFFF is -1: off).
std::int32_t readTraceLevel(HINSTANCE moduleInstance);

inline bool isTraceOn(std::int32_t level)
{
    return level > 0;
}

// Direction of a block: bytes read from the telephone or written to it.
enum : int {
    TRACE_WRITTEN = 0,
    TRACE_RECEIVED = 1
};

// Appends one record: "R: " (direction non-zero) or "W: ", the data, and CR LF
// unless the data holds both a CR and an LF; every LF is stored as CR LF.
// A block of only CR and LF bytes, or of length 0, writes nothing. Records of
// concurrent callers never interleave. A file that cannot be opened loses the
// record silently.
//
// Received bytes are recorded once per line from the telephone, however the
// port hands them over (at 9600 baud often a byte at a time): each record
// holds the bytes up to and including an LF, or what arrived before a pause
// of 50 ms. The bytes of each receiving thread (one per connection) are
// gathered apart; what is gathered is recorded before the next record of
// written bytes, at a pause noticed when the next bytes arrive, at
// flushReceivedTrace and when the receiving thread ends.
void writeTrace(const void* data, std::size_t length, int direction);

// Appends a record of what happened to a connection, in a line of its own:
// "L: ", the text and CR LF (for example "L: COM1 lost: ..."). What was
// received before is recorded first.
void writeTraceNote(const std::string& text);

// Records the received bytes gathered so far, of every receiving thread.
void flushReceivedTrace();

// For tests: the clock that tells a pause between received bytes (empty:
// the steady clock).
void setTraceClock(std::function<std::chrono::steady_clock::time_point()> clock);

// The bytes received from one telephone, cut into the blocks the trace
// records: a line up to and including its LF, or what came before a pause.
class ReceivedLines {
public:
    static constexpr std::chrono::milliseconds kPause{50};

    // Takes bytes that arrived at `now`; returns the blocks complete now.
    std::vector<std::string> add(const char* data, std::size_t length,
                                 std::chrono::steady_clock::time_point now);
    // What is gathered and not yet returned (and forgets it).
    std::string take();

private:
    std::string pending_;
    std::chrono::steady_clock::time_point last_{};
};

// The trace file (the Windows path, or its place in the prefix on Linux).
std::string traceFilePath();

// Platform part: appends bytes to the file at path with one write, creating
// the file if needed. False when the file cannot be opened or written.
bool appendTraceBytes(const std::string& path, const std::string& bytes);
