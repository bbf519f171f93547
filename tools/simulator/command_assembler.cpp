/*
 * Cuts a byte stream into lines, carrying the unfinished line and the discard state from one call
 * to the next, so a command split over several reads comes out whole.
 */
#include "tools/simulator/command_assembler.h"

namespace zk2::sim {

std::vector<std::string> CommandAssembler::feed(const char* bytes, std::size_t count)
{
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            if (!discarding_ && !partial_.empty())
                lines.push_back(partial_);
            partial_.clear();
            discarding_ = false;
        } else if (!discarding_) {
            // The test comes before the append: 1024 characters still pass, the 1025th drops the
            // line.
            if (partial_.size() == maxLength) {
                partial_.clear();
                discarding_ = true;
            } else {
                partial_.push_back(c);
            }
        }
    }
    return lines;
}

void CommandAssembler::clear()
{
    partial_.clear();
    discarding_ = false;
}

}  // namespace zk2::sim
