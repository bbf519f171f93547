#include "call/call_params.h"

LONG applyCallParams(LINECALLINFO& callInfo, const LINECALLPARAMS* lpCallParams)
{
    if (lpCallParams == nullptr) {
        callInfo.dwBearerMode = CallParamDefaults::bearerMode;
        callInfo.dwRate = CallParamDefaults::rate;
        callInfo.dwMediaMode = CallParamDefaults::mediaMode;
        callInfo.dwCallParamFlags = CallParamDefaults::callParamFlags;
        callInfo.dwAddressID = CallParamDefaults::addressID;
        callInfo.DialParams.dwDialPause = CallParamDefaults::dialPause;
        callInfo.DialParams.dwDialSpeed = CallParamDefaults::dialSpeed;
        callInfo.DialParams.dwDigitDuration = CallParamDefaults::digitDuration;
        callInfo.DialParams.dwWaitForDialtone = CallParamDefaults::waitForDialtone;
        return 0;
    }

    // The line has checked the parameters and filled in its own defaults; the
    // call takes them as they stand. The rate is the highest rate asked for.
    callInfo.dwBearerMode = lpCallParams->dwBearerMode;
    callInfo.dwRate = lpCallParams->dwMaxRate;
    callInfo.dwMediaMode = lpCallParams->dwMediaMode;
    callInfo.DialParams = lpCallParams->DialParams;
    return 0;
}
