// TAPI's structure queries with any dwTotalSize, on a line whose name,
// provider text, address and port come from the input (each a length byte
// and its bytes) and whose calls the rest of the input makes, as the link
// stream target does. StructProbe checks every fill.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "fuzz/line_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    LineSetup setup;
    setup.lineName = input.text();
    setup.providerInfo = input.text();
    setup.phoneNumber = input.text();
    setup.port = input.text();
    LineSession session(setup);
    session.run(input);
    return 0;
}
