// Looks for this provider's file name in TAPI's provider list, so that the
// provider is not installed twice.
#pragma once

#include <functional>
#include <string>

#include "tapi/tapi_types.h"

// Fills a LINEPROVIDERLIST whose dwTotalSize is set, as lineGetProviderList
// does: (API version, the list's first byte) -> 0 or a LINEERR_ code.
using ProviderListFunction = std::function<LONG(DWORD apiVersion, unsigned char* list)>;

// 0 when no entry of the list has fileName as its file name (the part after
// the last backslash, letters compared without regard to case),
// LINEERR_NOMULTIPLEINSTANCE when one has, LINEERR_NOMEM when the list
// cannot be held, or the list function's own error.
LONG isProviderInstalled(const std::string& fileName, const ProviderListFunction& getProviderList);

// The same check against the system's provider list. Windows: the list of
// tapi32.dll, loaded at run time (LINEERR_OPERATIONFAILED when it cannot be
// loaded). Linux: there is no system-wide provider list, the host that loads
// the provider is the only one, so the provider never counts as installed.
LONG isProviderInstalled(const std::string& fileName);
