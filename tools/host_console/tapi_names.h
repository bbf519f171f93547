// Readable names for the TAPI values the host console prints: message names,
// call states with their modes, bit sets and result codes.
#pragma once

#include <string>

#include "tapi/tapi_types.h"

namespace tapi_names {

// The name of the constant `prefix` + X whose value is `value`, without the
// prefix ("OFFERING" for LINECALLSTATE_, 0x4). Unknown values print as hex.
std::string valueName(const char* prefix, DWORD value);

// The names of the bits of `bits`, joined with '|' ("CALLERID|CALLEDID");
// "0" for none; bits without a name print as hex.
std::string flagNames(const char* prefix, DWORD bits);

// The name of a LINE_CALLSTATE mode for the given call state (dial-tone
// modes for DIALTONE, disconnect modes for DISCONNECTED, ...).
std::string callStateModeName(DWORD callState, DWORD mode);

// "OK" for 0, the request ID for a positive result, else the LINEERR_/PHONEERR_ name.
std::string resultName(LONG result);

// The LINE_ message name ("LINE_CALLSTATE").
std::string messageName(DWORD message);

}  // namespace tapi_names
