/*
 * Turns numeric TAPI values into text by searching one table generated from the constants list.
 * The same number recurs in different families of constants, so a lookup narrows the table by name
 * prefix or by the error mark, and the first match wins. Flag sets and call state modes are built
 * on these lookups, and a value the table lacks comes out as hex instead of failing.
 */
#include "tools/host_console/tapi_names.h"

#include <cstdio>
#include <cstring>

namespace {

struct NamedConstant {
    const char* name;
    DWORD value;
    // Derived from the first letter of the constant's type, so an entry typed LONG counts as an
    // error code.
    bool isError;
};

// Every constant of the boundary header, with its name.
#define ZK2_TAPI_CONSTANT(type, name, value) {#name, static_cast<DWORD>(value), #type[0] == 'L'},
const NamedConstant kConstants[] = {
#include "tapi/tapi_constants.inc"
};
#undef ZK2_TAPI_CONSTANT

bool hasPrefix(const char* name, const char* prefix)
{
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

std::string hex(DWORD value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(value));
    return buffer;
}

}  // namespace

namespace tapi_names {

std::string valueName(const char* prefix, DWORD value)
{
    for (const NamedConstant& c : kConstants) {
        if (c.value == value && hasPrefix(c.name, prefix)) {
            return c.name + std::strlen(prefix);
        }
    }
    return hex(value);
}

std::string flagNames(const char* prefix, DWORD bits)
{
    if (bits == 0) {
        return "0";
    }
    std::string out;
    DWORD rest = bits;
    // Shifting the top bit out of the DWORD leaves zero, which ends the loop after the highest
    // flag.
    for (DWORD bit = 1; bit != 0; bit <<= 1) {
        if ((bits & bit) == 0) {
            continue;
        }
        std::string name = valueName(prefix, bit);
        // Hex text is how valueName reports a miss; the bit then stays in rest.
        if (name.rfind("0x", 0) == 0) {
            continue;
        }
        rest &= ~bit;
        out += out.empty() ? "" : "|";
        out += name;
    }
    // Unnamed bits share one number at the end: 0x100 and 0x200 print as 0x300.
    if (rest != 0) {
        out += out.empty() ? "" : "|";
        out += hex(rest);
    }
    return out;
}

std::string callStateModeName(DWORD callState, DWORD mode)
{
    if (mode == 0) {
        return "0";
    }
    switch (callState) {
    case LINECALLSTATE_DIALTONE:
        return flagNames("LINEDIALTONEMODE_", mode);
    case LINECALLSTATE_DISCONNECTED:
        return flagNames("LINEDISCONNECTMODE_", mode);
    case LINECALLSTATE_BUSY:
        return flagNames("LINEBUSYMODE_", mode);
    case LINECALLSTATE_CONNECTED:
        return flagNames("LINECONNECTEDMODE_", mode);
    case LINECALLSTATE_OFFERING:
        return flagNames("LINEOFFERINGMODE_", mode);
    case LINECALLSTATE_SPECIALINFO:
        return flagNames("LINESPECIALINFO_", mode);
    default:
        return hex(mode);
    }
}

std::string resultName(LONG result)
{
    if (result == 0) {
        return "OK";
    }
    if (result > 0) {
        return std::to_string(result);
    }
    const DWORD value = static_cast<DWORD>(result);
    // Comparing error entries only keeps a flag with its top bit set from matching a negative
    // result.
    for (const NamedConstant& c : kConstants) {
        if (c.isError && c.value == value) {
            return c.name;
        }
    }
    return hex(value);
}

std::string messageName(DWORD message)
{
    for (const NamedConstant& c : kConstants) {
        if (c.value == message && hasPrefix(c.name, "LINE_")) {
            return c.name;
        }
    }
    return "LINE_" + hex(message);
}

}  // namespace tapi_names
