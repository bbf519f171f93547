// The string resources of the library, loaded from its module instance
// (LoadStringA on Windows; on Linux the same table is compiled in).
#pragma once

#include "tapi/tapi_types.h"

#include <cstddef>
#include <string>

enum StringResourceId : unsigned {
    IDS_CONFIG_KEY_PATH = 1,     // "Software\Microsoft\TSPINTERFACE\ZervalisK2"
    IDS_LINE_COUNT_VALUE = 2,    // "NumLines"
    IDS_DEFAULT_LINE = 3,        // "Zervalis,COM1,0"
    IDS_UI_LIBRARY_NAME = 4,     // "ZervalisK2.tsp"
    IDS_PROVIDER_FILE_NAME = 5,  // "ZervalisK2.tsp"
};

// The text of string resource id, cut to at most maxChars characters (the
// buffer the caller would give LoadStringA holds maxChars + 1 bytes). Empty
// when the resource does not exist.
std::string loadStringResource(HINSTANCE moduleInstance, unsigned id, std::size_t maxChars = 255);
