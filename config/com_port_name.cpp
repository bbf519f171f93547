/*
 * Checks a name from left to right and gives 0 at the first character that breaks the port rule.
 */
#include "config/com_port_name.h"

#include <cctype>

std::uint32_t comPortNumber(const char* name)
{
    if (name == nullptr)
        return 0;
    const char prefix[] = "COM";
    for (int i = 0; i < 3; ++i) {
        // A name shorter than the prefix fails here at its terminator, before anything past it is
        // read.
        if (std::toupper(static_cast<unsigned char>(name[i])) != prefix[i])
            return 0;
    }
    const char* digits = name + 3;
    if (*digits < '1' || *digits > '9')
        return 0;
    std::uint32_t number = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9' || p - digits >= 3)
            return 0;
        number = number * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    return number <= 255 ? number : 0;
}
