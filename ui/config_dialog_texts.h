// The texts the configuration dialog shows in its message boxes, in UTF-8.
// The Windows dialog shows them through the wide-character message box so
// that the German umlauts appear correctly whatever the system's code page;
// the host console prints them as they are.
#pragma once

#include "tapi/tapi_types.h"

extern const char* const kHelpCaption;
extern const char* const kHelpText;
extern const char* const kConnectionTestCaption;
// The caption of the message that a line cannot be saved as it stands.
extern const char* const kConfigurationCaption;

// The message for a connection test result (0, 1, 2, LINEERR_NOMEM; any
// other value reads as success).
const char* connectionTestMessage(LONG result);
