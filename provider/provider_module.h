// The module-wide state of the library: the one provider object and the
// library's own instance handle. The entry point (DllMain on Windows, the
// shared library's load and unload on Linux) creates and destroys the
// provider; the exported functions reach it through moduleProvider().
#pragma once

#include "tapi/tapi_types.h"

class TspProvider;

// Process attach: records the instance handle and creates the
// AtPhoneProvider unless one exists. When it cannot be allocated the provider
// stays null and every export answers LINEERR_NOMEM / PHONEERR_NOMEM.
void attachModuleProvider(HINSTANCE moduleInstance);
// Process detach: destroys the provider (through its virtual destructor).
void detachModuleProvider();

TspProvider* moduleProvider();
HINSTANCE moduleInstanceHandle();

// Puts another provider object in place and returns the previous one (the
// caller owns both). For test programs that drive the exports directly.
TspProvider* exchangeModuleProvider(TspProvider* provider);
