// The full path of the provider's own file, as TAPI needs it to load the
// user-interface library: a bare file name would be looked for along the
// loading application's search order, its own folder first.
#pragma once

#include "tapi/tapi_types.h"

#include <string>

// The path of the module loaded at moduleInstance (for a null instance: the
// process's program, as GetModuleFileName has it), in UTF-16 as TAPI takes
// it; empty when the path is unknown or does not fit maxUnits units with its
// terminating zero.
std::u16string moduleFilePath(HINSTANCE moduleInstance, std::size_t maxUnits);
