#pragma once
// Why a COM port could not be opened, in the user's terms: what the port
// leads to (the device behind it) and the system's own error text, e.g.
// "it leads to /dev/ttyUSB0, which is in use by another program (Device or
// resource busy)". lastError is SerialPort::lastError() after the failure.

#include <cstdint>
#include <string>

std::string portOpenProblem(const std::string& portName, std::uint32_t lastError);
