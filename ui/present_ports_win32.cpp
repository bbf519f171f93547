// The ports Windows knows of: the values of HARDWARE\DEVICEMAP\SERIALCOMM,
// each a device ("\Device\Serial0", "\Device\VCP0") with its port name as
// data. The key is read in the 64-bit view, as every process sees the same
// ports.
#include "ui/config_dialog_lists.h"

#include <windows.h>

#include "config/com_port_name.h"

std::vector<std::string> presentComPorts()
{
    std::vector<std::string> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return ports;
    // A bounded walk: the key holds one value per port.
    for (DWORD index = 0; index < 1024; ++index) {
        char name[256];
        DWORD nameSize = sizeof name;
        char data[32] = {};
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG result = RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data), &dataSize);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || type != REG_SZ)
            continue;
        if (comPortNumber(data) != 0)
            ports.push_back(data);
    }
    RegCloseKey(key);
    return ports;
}
