// The trace's records as the file must hold them: one set of cases, run by
// the native test (GoogleTest) and by the Windows build's test under Wine,
// so that both platforms' file code is held to the same bytes.
#pragma once

#include <string>
#include <vector>

#include "config/trace_log.h"

// Level 1: one block traced at once, and the bytes the file then holds.
struct ClassicTraceCase {
    std::string block;
    int direction;
    std::string stored;
};

inline const std::vector<ClassicTraceCase>& classicTraceCases()
{
    static const std::vector<ClassicTraceCase> cases = {
        // The added CR LF is stored as CR CR LF: the file is a text file.
        {"OK", TRACE_RECEIVED, "R: OK\r\r\n"},
        {"ATI0\r", TRACE_WRITTEN, "W: ATI0\r\r\r\n"},
        {"CAL 1\n", 7, "R: CAL 1\r\n\r\r\n"},
        // A block with both CR and LF gets no line end of its own.
        {"AT$STA1\r\n", TRACE_WRITTEN, "W: AT$STA1\r\r\n"},
        {"a\nb\rc", TRACE_WRITTEN, "W: a\r\nb\rc"},
        // Received bytes are recorded once per line.
        {"a\nb\rc", TRACE_RECEIVED, "R: a\r\n\r\r\nR: b\rc\r\r\n"},
        {std::string("\0\x01\xff", 3), TRACE_RECEIVED, std::string("R: \0\x01\xff\r\r\n", 9)},
        // Nothing but line ends: no record.
        {"\r\n", TRACE_RECEIVED, ""},
        {"\r\r\n\n", TRACE_WRITTEN, ""},
        {"", TRACE_RECEIVED, ""},
    };
    return cases;
}

// Level 2: one block on a port, and the record's line after its time and
// the space that follows it, without the closing CR LF (empty: no record).
struct TimedTraceCase {
    const char* port;
    std::string block;
    int direction;
    std::string line;
};

inline const std::vector<TimedTraceCase>& timedTraceCases()
{
    static const std::vector<TimedTraceCase> cases = {
        {"COM1", "AT$CAL200\r", TRACE_WRITTEN, "COM1 W AT$CAL200"},
        {"COM1", "CAL0OAD0815$OPNMeier\r\n", TRACE_RECEIVED, "COM1 R CAL0OAD0815$OPNMeier"},
        {"COM12", "\r\nOK\r\n", TRACE_RECEIVED, "COM12 R OK"},
        // Line ends inside a block, control bytes, DEL and the backslash are
        // escaped; other bytes are written as they came.
        {"COM1", "A\rB\r", TRACE_WRITTEN, "COM1 W A\\x0DB"},
        {"COM1", std::string("a\0\x01\tb\\c\x7f\xe4", 9), TRACE_WRITTEN,
         "COM1 W a\\x00\\x01\\x09b\\x5Cc\\x7F\xe4"},
        {nullptr, "ATI0\r", TRACE_WRITTEN, "- W ATI0"},
        {"", "ATI0\r", TRACE_WRITTEN, "- W ATI0"},
        // Nothing but line ends: no record.
        {"COM1", "\r\n", TRACE_WRITTEN, ""},
    };
    return cases;
}

// The time of a level-2 record is always this long ("2026-12-19T10:12:17.827+01:00").
constexpr std::size_t kTraceTimeLength = 29;

// A command of which the level-2 record is 100 bytes long: ten fill 1 KB,
// the eleventh begins a new file.
inline std::string hundredByteTraceCommand(int i)
{
    std::string text = "AT$CAL" + std::to_string(100 + i);
    return text + std::string(61 - text.size(), 'x') + "\r";
}
