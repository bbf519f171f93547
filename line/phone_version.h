// The telephone firmware versions that cannot set up conferences: every
// version text that sorts strictly between "3.0" and "3.5", bytes compared as
// unsigned values from the first on, a prefix sorting first ("3.05", "3.2",
// "3.49" and "3.0a" among them; "3.0", "3.5", "3.51" and "4.0" not).
#pragma once

#include <cstring>

inline bool phoneVersionLacksConference(const char* version)
{
    if (version == nullptr)
        return false;
    // strcmp compares the bytes as unsigned char.
    return std::strcmp(version, "3.0") > 0 && std::strcmp(version, "3.5") < 0;
}
