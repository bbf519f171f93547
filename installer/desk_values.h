// The configuration a deployment gives a desk, the Windows Installer's
// properties LINES and TRACE, checked as zk2-register's "configure" saves
// it. zk2-register checks before it writes (also when run by hand), and the
// MSI's check action runs the same check before anything is installed, so
// that the reason stands in the installation's log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ui/config_dialog_commands.h"

// LINES: line values separated by ";", each "name,port,number[,baud
// rate,format,suffix]", taken into `commands` in that order in place of the
// lines it holds, through the host console's "config" commands (so each
// value is checked exactly as there). Returns why a value is refused ("line
// 1 (Fax,COM0,22): ..."); empty when every value was taken.
std::string takeDeskLines(ConfigDialogCommands& commands, const std::string& lines);

// TRACE: the "Trace" level in decimal; nothing when it is no such number.
std::optional<std::uint32_t> deskTraceLevel(const std::string& trace);

// Why LINES and TRACE cannot be saved as given, in a sentence for the
// installation's log; empty when they can (an empty property is left out).
// Reads and writes no configuration.
std::string deskValuesProblem(const std::string& lines, const std::string& trace);
