/*
 * Collects a line's characters in place; a character past 1023 empties the buffer and the rest is
 * ignored until the line ends.
 */
#include "link/line_assembler.h"

void LineAssembler::add(char byte)
{
    if (overlong_)
        return;
    if (length_ == kMaxLineLength) {
        overlong_ = true;
        length_ = 0;
        return;
    }
    buffer_[length_++] = byte;
}

bool LineAssembler::endLine()
{
    const bool ready = !overlong_ && length_ > 0;
    buffer_[length_] = '\0';
    length_ = 0;
    overlong_ = false;
    return ready;
}
