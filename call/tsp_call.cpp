/*
 * Keeps one call's state as two TAPI structures and answers queries from them. The constructor
 * draws a handle from the process's handle source and fills both templates for an idle call; the
 * setters, applyEvent and applyCallParams then change the templates in place, and each query
 * reports their present contents. The party texts are kept apart and appended when the call
 * information is asked for. The destructor gives the drawn handle back.
 */
#include "call/tsp_call.h"

#include <cstddef>
#include <cstring>

#include "call/call_params.h"
#include "call/call_state_rules.h"
#include "call/handle_source.h"
#include "tapi/tapi_struct.h"

namespace {

// Where each party text goes in LINECALLINFO, in the order it is appended.
constexpr std::size_t kTextSizeFields[kCallTextItemCount] = {
    offsetof(LINECALLINFO, dwCallerIDSize),      offsetof(LINECALLINFO, dwCallerIDNameSize),
    offsetof(LINECALLINFO, dwCalledIDSize),      offsetof(LINECALLINFO, dwCalledIDNameSize),
    offsetof(LINECALLINFO, dwConnectedIDSize),   offsetof(LINECALLINFO, dwConnectedIDNameSize),
    offsetof(LINECALLINFO, dwRedirectionIDSize), offsetof(LINECALLINFO, dwRedirectionIDNameSize),
    offsetof(LINECALLINFO, dwRedirectingIDSize), offsetof(LINECALLINFO, dwRedirectingIDNameSize),
    offsetof(LINECALLINFO, dwUserUserInfoSize),  offsetof(LINECALLINFO, dwChargingInfoSize),
};

// UTF-16 units a converted text may take, terminator included.
constexpr int kMaxTextUnits = 80;

constexpr DWORD kInitialCallFeatures =
    LINECALLFEATURE_ACCEPT | LINECALLFEATURE_ANSWER | LINECALLFEATURE_BLINDTRANSFER |
    LINECALLFEATURE_COMPLETECALL | LINECALLFEATURE_COMPLETETRANSF | LINECALLFEATURE_DIAL |
    LINECALLFEATURE_DROP | LINECALLFEATURE_REDIRECT | LINECALLFEATURE_SETUPTRANSFER |
    LINECALLFEATURE_SWAPHOLD;
// The low byte 0xFD is every feature bit from 0x1 to 0x80 except LINECALLFEATURE_ADDTOCONF, 0x2.
static_assert(kInitialCallFeatures == 0x060200FD);

constexpr DWORD kAllCallStates = 0xFFFF;

}  // namespace

// hdCall_ is made from drawnHandle_, which works because the class declares drawnHandle_ first and
// members are initialised in declaration order; with the declarations swapped, it would be read
// before it is set.
TspCall::TspCall(DWORD callReference)
    : drawnHandle_(HandleSource::process().next()),
      hdCall_(handleFromValue<HDRVCALL>(drawnHandle_)),
      callReference_(callReference)
{
    std::memset(&status_, 0, sizeof status_);
    status_.dwTotalSize = kCallStatusSize;
    status_.dwUsedSize = kCallStatusSize;
    status_.dwCallState = LINECALLSTATE_IDLE;
    status_.dwCallFeatures = kInitialCallFeatures;

    std::memset(&info_, 0, sizeof info_);
    info_.dwTotalSize = kCallInfoSize;
    info_.dwUsedSize = kCallInfoSize;
    info_.dwBearerMode = LINEBEARERMODE_VOICE;
    info_.dwRate = 3100;
    info_.dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    info_.dwCallID = callReference;
    info_.dwCallParamFlags = LINECALLPARAMFLAGS_IDLE;
    info_.dwCallStates = kAllCallStates;
    info_.dwOrigin = LINECALLORIGIN_UNAVAIL;
    info_.dwReason = LINECALLREASON_UNAVAIL;
    info_.dwCallerIDFlags = LINECALLPARTYID_UNKNOWN;
    info_.dwCalledIDFlags = LINECALLPARTYID_UNKNOWN;
    info_.dwConnectedIDFlags = LINECALLPARTYID_UNKNOWN;
    info_.dwRedirectionIDFlags = LINECALLPARTYID_UNKNOWN;
    info_.dwRedirectingIDFlags = LINECALLPARTYID_UNKNOWN;
}

TspCall::~TspCall()
{
    HandleSource::process().release(drawnHandle_);
}

void TspCall::setCallReference(DWORD reference) noexcept
{
    callReference_ = reference;
    // dwCallID repeats the reference for TAPI; without this line TSPI_lineGetCallInfo would go on
    // reporting the old number.
    info_.dwCallID = reference;
}

LONG TspCall::TSPI_lineGetCallStatus(HDRVCALL hdCall, LINECALLSTATUS* lpCallStatus)
{
    if (lpCallStatus == nullptr)
        return LINEERR_OPERATIONFAILED;
    if (hdCall != hdCall_)
        return LINEERR_INVALCALLHANDLE;
    // dwCallPrivilege is listed as a field that TAPI keeps itself, like the fields named in
    // TSPI_lineGetCallInfo.
    TapiStruct fill(lpCallStatus, &status_, kCallStatusSize,
                    {offsetof(LINECALLSTATUS, dwCallPrivilege)});
    return 0;
}

LONG TspCall::TSPI_lineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* lpCallInfo)
{
    if (lpCallInfo == nullptr)
        return LINEERR_OPERATIONFAILED;
    if (hdCall != hdCall_)
        return LINEERR_INVALCALLHANDLE;

    // What TAPI itself keeps in the structure comes back as the caller had it.
    TapiStruct fill(lpCallInfo, &info_, kCallInfoSize,
                    {
                        offsetof(LINECALLINFO, hLine),
                        offsetof(LINECALLINFO, dwMonitorDigitModes),
                        offsetof(LINECALLINFO, dwMonitorMediaModes),
                        offsetof(LINECALLINFO, dwNumOwners),
                        offsetof(LINECALLINFO, dwNumMonitors),
                        offsetof(LINECALLINFO, dwAppNameSize),
                        offsetof(LINECALLINFO, dwAppNameOffset),
                        offsetof(LINECALLINFO, dwDisplayableAddressSize),
                        offsetof(LINECALLINFO, dwDisplayableAddressOffset),
                        offsetof(LINECALLINFO, dwCalledPartySize),
                        offsetof(LINECALLINFO, dwCalledPartyOffset),
                        offsetof(LINECALLINFO, dwCommentSize),
                        offsetof(LINECALLINFO, dwCommentOffset),
                    });

    // The index serves both as CallTextItem and as position in kTextSizeFields, so the two orders
    // must agree or a text lands under another party's field. Items from kPartyTextItemCount on go
    // through appendAnsi instead of appendText.
    for (std::size_t i = 0; i < kCallTextItemCount; ++i) {
        const char* text = texts_.text(static_cast<CallTextItem>(i)).c_str();
        if (i < kPartyTextItemCount)
            fill.appendText(kTextSizeFields[i], text, kMaxTextUnits);
        else
            fill.appendAnsi(kTextSizeFields[i], text);
    }
    return 0;
}

LONG TspCall::TSPI_lineGetCallAddressID(HDRVCALL hdCall, DWORD* lpdwAddressID)
{
    if (hdCall != hdCall_ || lpdwAddressID == nullptr)
        return LINEERR_OPERATIONFAILED;
    *lpdwAddressID = info_.dwAddressID;
    return 0;
}

bool TspCall::applyEvent(PhoneEventKind kind)
{
    // No value means that this kind causes no move from the present state, and the call stays as
    // it is. The state mode and the features are left for the caller to set.
    const std::optional<DWORD> next = callStateAfter(status_.dwCallState, kind);
    if (!next)
        return false;
    status_.dwCallState = *next;
    return true;
}

LONG TspCall::applyCallParams(const LINECALLPARAMS* lpCallParams)
{
    // The leading :: selects the free function; the plain name would find this member, which takes
    // one argument, and not compile. Only info_ is handed over to be changed, not the call's
    // status.
    return ::applyCallParams(info_, lpCallParams);
}
