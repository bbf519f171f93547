#include "bench/message_mix.h"

namespace bench {

const std::vector<std::string>& conversationLines()
{
    static const std::vector<std::string> lines = {
        "CAL0OAD0815$OPNMeier Lutz",  // offered, with the caller's number and name
        "SPS0OAD0815",                // answered at the telephone
        "REL0CAU0F",                  // released, normal clearing
        "USE1",                       // the user lifts the handset
        "INF1DAD4711",                // and dials
        "SPS1DAD4711",                // the far end answers
        "DIS1CAU0F",                  // the far end hangs up
        "REL1CAU0F",                  // the telephone releases the call
    };
    return lines;
}

std::string conversationBytes()
{
    std::string bytes;
    for (const std::string& line : conversationLines())
        bytes += line + "\r\n";
    return bytes;
}

double lineLimitMessagesPerSecond(unsigned baudRate)
{
    constexpr double kBitsPerCharacter = 10.0;  // start bit, 8 data bits, stop bit
    const double meanBytes = static_cast<double>(conversationBytes().size()) /
                             static_cast<double>(conversationLines().size());
    return static_cast<double>(baudRate) / kBitsPerCharacter / meanBytes;
}

}  // namespace bench
