// The choices of the configuration dialog's port, baud-rate and format lists,
// and the prefix lookup the lists use to show a line's settings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "config/text_compare.h"

enum class ConfigChoiceList {
    Port,
    BaudRate,
    Format
};

// The entries of one fixed list, in the order the dialog shows them; for the
// port list the ports always offered (COM1, COM2, COM3), which portChoices
// completes with the machine's own.
const std::vector<std::string>& configChoices(ConfigChoiceList list);

// One entry of the port list: the port a line takes, and how it is shown.
struct PortChoice {
    std::string port;   // "COM5"
    std::string shown;  // "COM5", or "COM7 (not present)"
};

// The port list: the ports present on the machine and COM1-COM3, by number;
// then each configured port that is a COM port but not among them (a USB
// adapter unplugged today), marked as not present, so that the line keeps it.
std::vector<PortChoice> portChoices(const std::vector<std::string>& present,
                                    const std::vector<std::string>& configured);

// The COM ports present on this machine: on Windows the values of
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, on Linux the
// dosdevices/comN links of the prefix. Names that are no COM port are left out.
std::vector<std::string> presentComPorts();

// Index of the first entry that begins with prefix, letters compared without
// regard to case (an empty prefix matches the first entry); -1 for none.
int findEntryByPrefix(const std::vector<std::string>& entries, const std::string& prefix);
