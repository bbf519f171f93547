// The trace log: blocks of bytes written to or read from a telephone,
// appended as records to "C:\TSPITrace.dat" (on Linux the file of that name
// in the prefix's drive_c) while the registry value "Trace" asks for it.
// Level 1 writes the classic records; level 2 (and higher) writes one
// timed line per record and keeps the file below "TraceMaxKB".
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

// "TraceMaxKB" (REG_DWORD) of the configuration key: the size the level-2
// trace file stays below, in KB; kTraceMaxKBDefault when the value is
// missing, of another type or 0.
constexpr std::uint32_t kTraceMaxKBDefault = 10240;
std::uint32_t readTraceMaxKB(HINSTANCE moduleInstance);

// What the records look like and how large the file may grow: set by every
// connection when it is built (the settings read last win). Before any is
// set, level 1 with the default limit.
struct TraceSettings {
    std::int32_t level = 1;
    std::uint32_t maxKB = kTraceMaxKBDefault;
};
void setTraceSettings(const TraceSettings& settings);

// Direction of a block: bytes read from the telephone or written to it.
enum : int {
    TRACE_WRITTEN = 0,
    TRACE_RECEIVED = 1
};

// The records of level 1: "R: " (direction non-zero) or "W: ", the data,
// and CR LF unless the data holds both a CR and an LF; every LF is stored as
// CR LF. A block of only CR and LF bytes, or of length 0, makes no record.
//
// The records of level 2: one line each, the local time with milliseconds
// and zone (RFC 3339), the port, "R", "W" or "L" (a note) and the text, then
// CR LF: "2026-12-19T10:12:17.827+01:00 COM1 W AT$CAL200". The line ends at
// the start and end of a block are left out; any other byte below 0x20, DEL
// and the backslash are written as \xNN. The time is that of the block's
// arrival (of its last byte) or of the write. When the next record would
// take the file past TraceMaxKB, the file is renamed to "C:\TSPITrace.old"
// (replacing an older one) and begun again; a record longer than the whole
// limit is cut to fit. Where the rename is refused, tracing stops, with one
// diagnostic, rather than let the file grow (until the provider is loaded
// again).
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

// Queues the record(s) of one block exchanged on `port` ("COM1"; empty or
// null: "-"): takes a short lock, no file I/O, never throws (out of memory,
// the block is lost). For the reader thread.
void queueTrace(const char* port, const void* data, std::size_t length, int direction);

// Writes what is queued to the file, in order. May wait for the file and
// for another thread's flush; never called by the reader thread.
void flushQueuedTrace();

// queueTrace, then flushQueuedTrace: a record that is in the file when this
// returns (a writer's, or a test's). Not for the reader thread.
void writeTrace(const char* port, const void* data, std::size_t length, int direction);

// Appends a record of what happened to a connection on `port`, in a line of
// its own: at level 1 "L: ", the text and CR LF (for example "L: COM1 lost:
// ..."); at level 2 a record with direction "L" ("... COM1 L lost: ...", a
// leading port name of the text left out). What was received before is
// recorded first; the queue is flushed.
void writeTraceNote(const char* port, const std::string& text);

// Records the received bytes gathered so far, of every receiving thread, and
// flushes the queue.
void flushReceivedTrace();

// For tests: the clock that tells a pause between received bytes (empty:
// the steady clock).
void setTraceClock(std::function<std::chrono::steady_clock::time_point()> clock);
// For tests: the clock of the level-2 records' times (empty: the system
// clock), and a trace stopped by a refused rename started again.
void setTraceWallClock(std::function<std::chrono::system_clock::time_point()> clock);
void resumeStoppedTrace();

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

// The trace file (the Windows path, or its place in the prefix on Linux),
// and the file the level-2 trace renames it to when it is full.
std::string traceFilePath();
std::string oldTraceFilePath();

// Platform part: the local time `time` as RFC 3339 with milliseconds and
// the zone's offset ("2026-12-19T10:12:17.827+01:00").
std::string formatTraceTime(std::chrono::system_clock::time_point time);

// Platform part: the size of the file at path; 0 when there is none.
std::uint64_t traceFileSize(const std::string& path);

// Platform part: renames `from` to `to`, replacing a file `to`. False (with
// the system's reason in `why`) when refused.
bool replaceTraceFile(const std::string& from, const std::string& to, std::string& why);

// Platform part: appends bytes to the file at path with one write, creating
// the file if needed. False when the file cannot be opened or written.
bool appendTraceBytes(const std::string& path, const std::string& bytes);
