#pragma once
// COM port names: only "COM" followed by a port number (1-255, no leading
// zero) names a port; "com" in any case is accepted as Windows does.

#include <cstdint>

// The port number of `name`, or 0 when it is not a COM port name.
std::uint32_t comPortNumber(const char* name);
