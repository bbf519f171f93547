// The prefix the host console runs in (Linux): the directory that stands
// in for the operating system, with the registry file system.reg and the
// COM ports as links in dosdevices/.
//
// A prefix the console is given is the user's: its system.reg is never
// overwritten. When the console drives a telephone (the simulator or a
// tty), a new prefix gets a registry with one line on the chosen port; an
// existing one keeps its lines, and only the port's link is pointed at the
// telephone for the run and put back afterwards. A temporary prefix is
// removed at the end.
#pragma once

#include <string>
#include <vector>

struct HostLineConfig {
    std::string name = "Zervalis";
    std::string port = "COM1";
    std::string phoneNumber = "100";
    std::string baudRate = "9600";
    std::string format = "8N1";
    std::string conferenceSuffix = "3";
};

struct HostPrefix {
    std::string directory;
    bool temporary = false;
    std::string portLink;            // dosdevices/comN while a telephone is connected; else ""
    std::string previousTarget;      // where the link led before, to put back; "" for no link
    std::vector<std::string> notes;  // what was done, for the console to say
    // The provider's trace of the serial conversation with a tty, for the
    // console to show; "" when tracing is off (a note says how to switch it
    // on). A temporary prefix traces; a user's prefix as its "Trace" says.
    std::string traceFile;
};

// Makes or takes the prefix and points ZK2_PREFIX at it. `directory` empty:
// a fresh temporary one. `connect`: a telephone will be linked to
// line.port (the tty given, or the simulator, which makes the link itself).
// False with a reason in `error`.
bool prepareHostPrefix(const std::string& directory, const HostLineConfig& line, bool connect,
                       const std::string& tty, HostPrefix& prefix, std::string& error);

// Puts the port's link back as it was, and removes a temporary prefix.
void releaseHostPrefix(const HostPrefix& prefix);

// "COM1".."COM9" in any case, as "COM<n>"; "" for anything else.
std::string hostPortName(const std::string& text);

// Checks that a tty given on the command line can be opened as a
// telephone's serial port; "" when it can, else what is wrong and what to do.
std::string checkTelephoneTty(const std::string& tty);
