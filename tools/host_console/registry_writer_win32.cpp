#include "tools/host_console/registry_writer.h"

// On Windows the key is changed with reg.exe itself, from a command prompt;
// under Wine the scenario runner runs "wine reg" for a "registry" step, and
// this console never sees the step.
bool runRegistryWriter(const std::string&, const std::vector<std::string>&, std::string& error)
{
    error = "this console does not run registry steps on Windows: type the reg add or reg delete "
            "command in a command prompt";
    return false;
}
