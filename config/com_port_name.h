#pragma once
// COM port names: only "COM" followed by a port number (1-255, no leading
// zero) names a port; "com" in any case is accepted as Windows does. A line
// takes its port by this rule, and the serial port opens it as "\\.\COMn".

#include <cstdint>

// The port number of `name`, or 0 when it is not a COM port name.
std::uint32_t comPortNumber(const char* name);
