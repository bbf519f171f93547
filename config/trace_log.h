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

// The records: "R: " (direction non-zero) or "W: ", the data, and CR LF
// unless the data holds both a CR and an LF; every LF is stored as CR LF.
// A block of only CR and LF bytes, or of length 0, makes no record.
//
// Received bytes are recorded once per line from the telephone, however the
// port hands them over (at 9600 baud often a byte at a time): each record
// holds the bytes up to and including an LF, or what arrived before a pause
// of 50 ms. The bytes of each receiving thread (one per connection) are
// gathered apart; what is gathered is recorded before the next record of
// written bytes, at a pause noticed when the next bytes arrive, at
// flushReceivedTrace and when the receiving thread ends.
//
// Records first go to a queue in memory, in the order they are made, and
// reach the file when a thread that may wait for it flushes the queue: the
// reader thread only queues (it never waits for the file or for a thread
// writing it), the writer flushes after its own record, and so does the
// connection's close. Batches reach the file in the order they were queued;
// records of concurrent callers never interleave. A file that cannot be
// opened loses what is flushed, silently.
//
// The queue holds at most kTraceQueueRecords records and kTraceQueueBytes
// bytes; a record beyond either is dropped, and where records were dropped
// the file gets one note of its own, "L: N records dropped ...", as soon as
// there is room again (at the latest at the next flush).
constexpr std::size_t kTraceQueueRecords = 4096;
constexpr std::size_t kTraceQueueBytes = std::size_t{1} << 20;

// Queues the record(s) of one block: takes a short lock, no file I/O, never
// throws (out of memory, the block is lost). For the reader thread.
void queueTrace(const void* data, std::size_t length, int direction);

// Writes what is queued to the file, in order. May wait for the file and
// for another thread's flush; never called by the reader thread.
void flushQueuedTrace();

// queueTrace, then flushQueuedTrace: a record that is in the file when this
// returns (a writer's, or a test's). Not for the reader thread.
void writeTrace(const void* data, std::size_t length, int direction);

// Appends a record of what happened to a connection, in a line of its own:
// "L: ", the text and CR LF (for example "L: COM1 lost: ..."). What was
// received before is recorded first; the queue is flushed.
void writeTraceNote(const std::string& text);

// Records the received bytes gathered so far, of every receiving thread, and
// flushes the queue.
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
