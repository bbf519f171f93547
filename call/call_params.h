#pragma once
// Taking TAPI's call parameters (LINECALLPARAMS) into a new call's
// LINECALLINFO, or giving the call the provider's defaults when TAPI passes
// none. The line has already checked the parameters and filled in its own
// defaults for missing bearer mode, rate, media mode and dial parameters.

#include "tapi/tapi_types.h"

// The values a call gets when TAPI passes no call parameters.
struct CallParamDefaults {
    static constexpr DWORD bearerMode = LINEBEARERMODE_VOICE;
    static constexpr DWORD rate = 3100;
    static constexpr DWORD mediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    static constexpr DWORD callParamFlags = LINECALLPARAMFLAGS_IDLE;
    static constexpr DWORD addressID = 0;
    static constexpr DWORD dialPause = 2000;
    static constexpr DWORD dialSpeed = 95;
    static constexpr DWORD digitDuration = 95;
    static constexpr DWORD waitForDialtone = 60000;
};

// With parameters: bearer mode, rate (the parameters' dwMaxRate), media mode
// and the four dial parameters are copied; dwCallParamFlags and dwAddressID
// keep their values. Without: every field of CallParamDefaults is written.
// Always returns 0.
LONG applyCallParams(LINECALLINFO& callInfo, const LINECALLPARAMS* lpCallParams);
