// The trace log: blocks of bytes written to or read from a telephone,
// appended as records to "C:\TSPITrace.dat" (on Linux the file of that name
// in the prefix's drive_c) while the registry value "Trace" asks for it.
#pragma once

#include "tapi/tapi_types.h"

#include <cstddef>
#include <cstdint>
#include <string>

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
void writeTrace(const void* data, std::size_t length, int direction);

// The trace file (the Windows path, or its place in the prefix on Linux).
std::string traceFilePath();

// Platform part: appends bytes to the file at path with one write, creating
// the file if needed. False when the file cannot be opened or written.
bool appendTraceBytes(const std::string& path, const std::string& bytes);
