// A prefix made for the host console (Linux): the directory that stands in
// for the operating system, with a registry that configures one line on COM1
// and COM1 mapped to the telephone's tty.
#pragma once

#include <string>

struct HostLineConfig {
    std::string name = "Zervalis";
    std::string phoneNumber = "100";
    std::string baudRate = "9600";
    std::string format = "8N1";
    std::string conferenceSuffix = "3";
};

// Creates `directory` (a fresh temporary one when empty) and points
// ZK2_PREFIX at it, writes the line configuration into its registry, and,
// when `tty` is given, links dosdevices/com1 to it. Returns the directory,
// or "" with a reason in `error`.
std::string makeHostPrefix(const std::string& directory, const HostLineConfig& line,
                           const std::string& tty, std::string& error);

// The path at which COM1 of the prefix is mapped.
std::string hostPrefixCom1(const std::string& prefix);

// Removes a prefix that makeHostPrefix created as a temporary directory.
void removeHostPrefix(const std::string& prefix);
