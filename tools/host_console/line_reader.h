// How the console reads what a person types. At a terminal (Linux) it is
// a line editor (libedit): history kept in the user's state directory
// ($XDG_STATE_HOME/zervalisk2, else ~/.local/state/zervalisk2), Tab
// completes command names and call numbers, and events that arrive while a
// line is being typed print above it. Elsewhere (a pipe, a file, the
// Windows build) lines are read plainly.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class LineReader {
public:
    // The words that may complete the last word of `before` (the text left
    // of the cursor).
    using Completer = std::function<std::vector<std::string>(const std::string& before)>;

    // wakeFd: readable when the console is to stop (-1: none).
    LineReader(bool editing, int wakeFd, Completer completer);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // One line without its end; false at the end of the input or on a stop.
    bool read(const std::string& prompt, std::string& line);

    // Prints one line of output (from any thread): above the line being
    // edited, if one is.
    void print(const std::string& text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
