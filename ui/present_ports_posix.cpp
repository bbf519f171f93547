// The ports of the prefix: its dosdevices/comN links.
#include "ui/config_dialog_lists.h"

#include <dirent.h>

#include "config/com_port_name.h"
#include "config/os_prefix.h"

std::vector<std::string> presentComPorts()
{
    std::vector<std::string> ports;
    DIR* dir = ::opendir((prefixDirectory() + "/dosdevices").c_str());
    if (dir == nullptr)
        return ports;
    while (const dirent* entry = ::readdir(dir)) {
        // An entry with port number 0 is skipped. The offset of 3 drops the prefix's three
        // letters, so com12 is listed as COM12, the form used elsewhere for ports.
        if (comPortNumber(entry->d_name) != 0)
            ports.push_back("COM" + std::string(entry->d_name + 3));
    }
    ::closedir(dir);
    return ports;
}
