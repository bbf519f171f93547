#pragma once
// CommandAssembler: cuts the bytes the PC writes into command lines.
// The PC ends every command with CR LF; any CR or LF ends a line here and
// empty lines are dropped. A line longer than maxLength is discarded up to
// its end of line rather than cut into pieces.

#include <cstddef>
#include <string>
#include <vector>

namespace zk2::sim {

class CommandAssembler {
public:
    static constexpr std::size_t maxLength = 1024;

    // Appends the bytes and returns the lines they complete, in order.
    std::vector<std::string> feed(const char* bytes, std::size_t count);
    // Forgets a partial line (after the tty was unplugged).
    void clear();

private:
    std::string partial_;
    bool discarding_ = false;
};

}  // namespace zk2::sim
