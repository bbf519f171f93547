// Installation and removal of the provider from the telephony control panel.
#pragma once

#include <string>

#include "tapi/tapi_types.h"

// Refuses a second instance of the provider (LINEERR_NOMULTIPLEINSTANCE when
// TAPI's provider list already names this library), passes on any failure of
// that check, and otherwise shows the configuration dialog and returns 0.
LONG providerInstall(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                     DWORD dwPermanentProviderID);

// Deletes the configuration key with all its values. Returns 0 (registry
// failures are not reported), or LINEERR_OPERATIONFAILED when the key path
// has no parent.
LONG providerRemove(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                    DWORD dwPermanentProviderID);

// Deletes keyPath (below HKEY_LOCAL_MACHINE, without subkeys of its own)
// through its parent key: 0 whether or not the key existed,
// LINEERR_OPERATIONFAILED when the path has no backslash.
LONG deleteConfigurationKey(const std::string& keyPath);

// The instance handle of the library that holds this code, for its string
// resources and its dialog (null on Linux, where both are compiled in).
HINSTANCE providerModuleInstance();
