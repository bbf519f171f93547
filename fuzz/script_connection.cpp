/*
 * Stands in for a port by counting opens and storing what the link writes. write() checks the
 * framing before it strips it, and take() hands the stored commands over.
 */
#include "fuzz/script_connection.h"

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_trace.h"

std::uint32_t ScriptConnection::open()
{
    ++opens_;
    return 1;
}

std::int32_t ScriptConnection::close()
{
    fuzzCheck(opens_ > 0, "the connection is closed only while open");
    return --opens_;
}

std::uint32_t ScriptConnection::write(const char* bytes, std::uint32_t count)
{
    fuzzCheck(opens_ > 0, "commands are written only while the connection is open");
    // The length test runs first, so the reads at count - 2 and count - 1 stay in range. The
    // shortest command, "AT\r\n", has count 4 and is stored as "AT".
    fuzzCheck(count >= 4 && bytes[0] == 'A' && bytes[1] == 'T', "a command starts with AT", count);
    fuzzCheck(bytes[count - 2] == '\r' && bytes[count - 1] == '\n', "a command ends with CR LF");
    for (std::uint32_t i = 0; i + 2 < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        fuzzCheck(byte >= 0x20, "a command holds no line break, NUL or other C0 control", byte);
    }
    fuzzTrace("line    wrote %s", fuzzPrintable(bytes, count).c_str());
    commands_.emplace_back(bytes, count - 2);
    return count;
}

std::vector<std::string> ScriptConnection::take()
{
    std::vector<std::string> taken;
    taken.swap(commands_);
    return taken;
}
