// The telephone's byte stream into a line: bytes -> lines -> parser -> link
// events -> calls -> TAPI messages, with TAPI's requests between the blocks
// (the stream's format is described in line_session.h).
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "fuzz/line_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    LineSession session;
    session.run(input);
    return 0;
}
