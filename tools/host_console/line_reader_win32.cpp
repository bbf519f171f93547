// Windows: lines are read plainly (the Wine scenarios pipe them in).
#include "tools/host_console/line_reader.h"

#include <cstdio>
#include <iostream>
#include <mutex>

struct LineReader::Impl {
    std::mutex printing;
};

LineReader::LineReader(bool, int, Completer)
    : impl_(std::make_unique<Impl>())
{
}

LineReader::~LineReader() = default;

bool LineReader::read(const std::string& prompt, std::string& line)
{
    if (!prompt.empty()) {
        std::fputs(prompt.c_str(), stdout);
        std::fflush(stdout);
    }
    // getline drops the newline; a last line without one still counts, and the call after it
    // returns false.
    return static_cast<bool>(std::getline(std::cin, line));
}

void LineReader::print(const std::string& text)
{
    // Text and flush stay together under the lock, so lines from several threads come out one
    // after another.
    std::lock_guard<std::mutex> guard(impl_->printing);
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}
