// The provider's exported TSPI functions, declared as the telephony service
// sees them. The end-to-end benchmark compiles the product's exports into
// its own program and calls them.
#pragma once

#include "tapi/tapi_types.h"

#define ZK2_EXPORT(kind, name, params, args) extern "C" LONG TSPIAPI name params;
#include "tapi/tspi_exports.inc"
#undef ZK2_EXPORT
