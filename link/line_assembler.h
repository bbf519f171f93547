#pragma once

#include <cstddef>

// Cuts the bytes received from the telephone into lines. CR LF, LF CR, a lone
// CR and a lone LF all end a line; empty lines give nothing; a line split
// across blocks is joined. NUL bytes are dropped (a text line cannot hold
// them). A line longer than kMaxLineLength is discarded up to its end of line,
// never handed on cut short.
class LineAssembler {
public:
    static constexpr std::size_t kMaxLineLength = 1023;

    // Calls onLine(const char* text) for each line completed by these bytes.
    template <typename OnLine>
    void feed(const char* bytes, std::size_t count, OnLine&& onLine)
    {
        for (std::size_t i = 0; i < count; ++i) {
            const char byte = bytes[i];
            if (byte == '\r' || byte == '\n') {
                if (endLine())
                    onLine(static_cast<const char*>(buffer_));
            } else if (byte != '\0') {
                add(byte);
            }
        }
    }

    // Characters of an unfinished line waiting for their end of line.
    std::size_t pending() const { return length_; }

private:
    void add(char byte);
    // True when a line is ready in buffer_; resets for the next one.
    bool endLine();

    char buffer_[kMaxLineLength + 1] = {};
    std::size_t length_ = 0;
    bool overlong_ = false;
};
