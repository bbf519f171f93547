// A readable account of a replayed input on stderr, for working out why an
// input breaks a rule: ZK2_FUZZ_TRACE=1 zk2_fuzz_link_stream <file> prints
// every block of the telephone's bytes, every request with what it returned,
// every command the line wrote, every TAPI message and every completion.
// Off (and silent) unless the variable is set.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

inline bool fuzzTraceOn()
{
    static const bool on = std::getenv("ZK2_FUZZ_TRACE") != nullptr;
    return on;
}

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
inline void
fuzzTrace(const char* format, ...)
{
    if (!fuzzTraceOn())
        return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// Bytes as text with CR, LF and other unprintable bytes escaped.
inline std::string fuzzPrintable(const char* bytes, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out.push_back(static_cast<char>(c));
    }
    return out;
}
