// zk2-register configure <lines> <trace>: writes the configuration key of
// the provider from the Windows Installer's properties LINES and TRACE.
#pragma once

#include <string>

// Exit codes of zk2-register (with 1 usage, 2 TAPI refused, 3 registered
// before, in register_main_win32.cpp).
constexpr int kDone = 0;
constexpr int kValueRefused = 4;  // a line value or trace level that is no such value
constexpr int kNotWritten = 5;    // the configuration key could not be written

// <lines>: line values separated by ";", each "name,port,number[,baud
// rate,format,suffix]" (empty: the lines stay as they are); <trace>: the
// "Trace" level in decimal (empty: left as it is).
int configureDesk(const std::string& lines, const std::string& trace);
