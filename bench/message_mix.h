// The telephone's side of a typical stretch of traffic, as it crosses the
// serial line: an incoming call that is answered and released, and a call
// dialled at the telephone that the far end ends. The throughput benchmarks
// feed it over and over; each pass leaves the telephone without calls.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// The messages of one pass, without their CR LF.
const std::vector<std::string>& conversationLines();

// One pass as bytes on the line: every message followed by CR LF.
std::string conversationBytes();

// Messages per second a serial line can carry at this speed with 10 bits
// per character (8N1), for messages of the conversation's mean length.
double lineLimitMessagesPerSecond(unsigned baudRate);

}  // namespace bench
