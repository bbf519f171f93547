// TspLine: the line's own settings, and the forwarding of every operation to
// the part that serves it.
#include "line/tsp_line.h"

#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "link/tsp_device.h"

TspLine::TspLine(TspDevice* link, ASYNC_COMPLETION completionProc)
    : state_(link, completionProc),
      openClose_(state_),
      queries_(state_),
      callControl_(state_, *this),
      dispatch_(state_, *this)
{
}

TspLine::~TspLine()
{
    // The link goes first: destroying it ends its threads, whose parser may
    // still be reporting to this line.
    state_.link.reset();
}

// ---------------------------------------------------------------- settings

void TspLine::setDeviceID(DWORD deviceID)
{
    std::lock_guard<std::mutex> lock(state_.mutex);
    state_.deviceID = deviceID;
    // A line announced while the provider runs gets its device ID after its
    // address was made.
    state_.calls.setLineDeviceID(deviceID);
}

void TspLine::setCallDirectory(CallDirectory* directory)
{
    std::lock_guard<std::mutex> lock(state_.mutex);
    state_.calls.setDirectory(directory);
}

LONG TspLine::placeCall(std::unique_ptr<TspCall> call, DWORD addressID)
{
    std::lock_guard<std::mutex> lock(state_.mutex);
    return state_.addCallToAddress(call.release(), addressID);
}

DWORD TspLine::deviceID() const
{
    std::lock_guard<std::mutex> lock(state_.mutex);
    return state_.deviceID;
}

HDRVLINE TspLine::driverHandle() const
{
    std::lock_guard<std::mutex> lock(state_.mutex);
    return state_.hdLine;
}

void TspLine::setName(const char* name)
{
    std::lock_guard<std::mutex> lock(state_.mutex);
    state_.lineName.set(name);
}

void TspLine::setValueName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(state_.mutex);
    state_.valueName = name;
}

void TspLine::setRequestAnswerLimit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> lock(state_.mutex);
    state_.requests.setAnswerLimit(limit);
}

void TspLine::setProviderInfo(const char* info)
{
    std::lock_guard<std::mutex> lock(state_.mutex);
    state_.providerInfo.set(info);
}

std::size_t TspLine::addressCount() const
{
    std::lock_guard<std::mutex> lock(state_.mutex);
    return state_.calls.addresses().size();
}

DWORD TspLine::numOpens() const
{
    std::lock_guard<std::mutex> lock(state_.mutex);
    return state_.devStatus.dwNumOpens;
}

LONG TspLine::addAddress(const char* phoneNumber)
{
    std::unique_ptr<TspAddress> address(createAddress(phoneNumber));
    if (!address)
        return LINEERR_NOMEM;
    std::lock_guard<std::mutex> lock(state_.mutex);
    const LONG added = state_.calls.addAddress(std::move(address), state_.deviceID);
    if (added == 0)
        state_.devCaps.dwNumAddresses = static_cast<DWORD>(state_.calls.addresses().size());
    return added;
}

TspCall* TspLine::findCall(HDRVCALL hdCall)
{
    std::lock_guard<std::mutex> lock(state_.mutex);
    return state_.calls.findCall(hdCall);
}

// ------------------------------------------------------------ open, close

LONG TspLine::TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine,
                            DWORD dwTSPIVersion, LINEEVENT lpfnEventProc)
{
    return openClose_.TSPI_lineOpen(dwDeviceID, htLine, lphdLine, dwTSPIVersion, lpfnEventProc);
}

LONG TspLine::TSPI_lineClose(HDRVLINE hdLine)
{
    return openClose_.TSPI_lineClose(hdLine);
}

void TspLine::changeNameAndNumber(const char* name, const char* phoneNumber)
{
    openClose_.changeNameAndNumber(name, phoneNumber);
}

void TspLine::shutdownLink()
{
    openClose_.shutdownLink();
}

void TspLine::beginShutdown()
{
    openClose_.beginShutdown();
}

void TspLine::finishShutdown(std::chrono::steady_clock::time_point deadline)
{
    openClose_.finishShutdown(deadline);
}

// ---------------------------------------------------------------- the link

void TspLine::onPhoneEvent(const PhoneMessage& message)
{
    dispatch_.onPhoneEvent(message);
}

void TspLine::setPhoneVersion(const char* version)
{
    dispatch_.setPhoneVersion(version);
}

void TspLine::onLinkLost()
{
    dispatch_.onLinkLost();
}

void TspLine::onLinkRestored()
{
    dispatch_.onLinkRestored();
}

bool TspLine::onRequestOutcome(std::uint64_t token, LONG result)
{
    return dispatch_.onRequestOutcome(token, result);
}

TspCall* TspLine::findCallByRef(int callReference)
{
    return dispatch_.findCallByRef(callReference);
}

// ----------------------------------------------------------------- queries

LONG TspLine::TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                                  LPLINEDEVCAPS lpLineDevCaps)
{
    return queries_.TSPI_lineGetDevCaps(dwDeviceID, dwTSPIVersion, dwExtVersion, lpLineDevCaps);
}

LONG TspLine::TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus)
{
    return queries_.TSPI_lineGetLineDevStatus(hdLine, lpLineDevStatus);
}

LONG TspLine::TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs)
{
    return queries_.TSPI_lineGetNumAddressIDs(hdLine, lpdwNumAddressIDs);
}

LONG TspLine::TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion,
                                      DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps)
{
    return queries_.TSPI_lineGetAddressCaps(dwDeviceID, dwAddressID, dwTSPIVersion, dwExtVersion,
                                            lpAddressCaps);
}

LONG TspLine::TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID,
                                        LPLINEADDRESSSTATUS lpAddressStatus)
{
    return queries_.TSPI_lineGetAddressStatus(hdLine, dwAddressID, lpAddressStatus);
}

LONG TspLine::TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode,
                                    LPCWSTR lpsAddress, DWORD dwSize)
{
    return queries_.TSPI_lineGetAddressID(hdLine, lpdwAddressID, dwAddressMode, lpsAddress, dwSize);
}

LONG TspLine::TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                      LPLINEEXTENSIONID lpExtensionID)
{
    return queries_.TSPI_lineGetExtensionID(dwDeviceID, dwTSPIVersion, lpExtensionID);
}

LONG TspLine::TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates, DWORD dwAddressStates)
{
    return queries_.TSPI_lineSetStatusMessages(hdLine, dwLineStates, dwAddressStates);
}

LONG TspLine::TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes)
{
    return queries_.TSPI_lineSetDefaultMediaDetection(hdLine, dwMediaModes);
}

LONG TspLine::TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                                 LPLINECALLPARAMS const lpCallParams)
{
    return queries_.TSPI_lineConditionalMediaDetection(hdLine, dwMediaModes, lpCallParams);
}

LONG TspLine::TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                             LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE hTargetProcess)
{
    return queries_.TSPI_lineGetID(hdLine, dwAddressID, hdCall, dwSelect, lpDeviceID,
                                   lpszDeviceClass, hTargetProcess);
}

LONG TspLine::getCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus)
{
    return queries_.getCallStatus(hdCall, lpCallStatus);
}

LONG TspLine::getCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo)
{
    return queries_.getCallInfo(hdCall, lpCallInfo);
}

LONG TspLine::getCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID)
{
    return queries_.getCallAddressID(hdCall, lpdwAddressID);
}

// ------------------------------------------------------------ call control

LONG TspLine::TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall,
                                LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, DWORD dwCountryCode,
                                LPLINECALLPARAMS const lpCallParams)
{
    return callControl_.TSPI_lineMakeCall(dwRequestID, hdLine, htCall, lphdCall, lpszDestAddress,
                                          dwCountryCode, lpCallParams);
}

LONG TspLine::TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                            DWORD dwCountryCode)
{
    return callControl_.TSPI_lineDial(dwRequestID, hdCall, lpszDestAddress, dwCountryCode);
}

LONG TspLine::TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                            DWORD dwSize)
{
    return callControl_.TSPI_lineDrop(dwRequestID, hdCall, lpsUserUserInfo, dwSize);
}

LONG TspLine::TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                              DWORD dwSize)
{
    return callControl_.TSPI_lineAnswer(dwRequestID, hdCall, lpsUserUserInfo, dwSize);
}

LONG TspLine::TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                              DWORD dwSize)
{
    return callControl_.TSPI_lineAccept(dwRequestID, hdCall, lpsUserUserInfo, dwSize);
}

LONG TspLine::TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                                DWORD dwCountryCode)
{
    return callControl_.TSPI_lineRedirect(dwRequestID, hdCall, lpszDestAddress, dwCountryCode);
}

LONG TspLine::TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    return callControl_.TSPI_lineHold(dwRequestID, hdCall);
}

LONG TspLine::TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall)
{
    return callControl_.TSPI_lineUnhold(dwRequestID, hdCall);
}

LONG TspLine::TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall,
                                HDRVCALL hdHeldCall)
{
    return callControl_.TSPI_lineSwapHold(dwRequestID, hdActiveCall, hdHeldCall);
}

LONG TspLine::TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                     HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                     LPLINECALLPARAMS const lpCallParams)
{
    return callControl_.TSPI_lineSetupTransfer(dwRequestID, hdCall, htConsultCall, lphdConsultCall,
                                               lpCallParams);
}

LONG TspLine::TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                              HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                              LPLINECALLPARAMS const lpCallParams)
{
    return callControl_.TSPI_linePrepareAddToConference(dwRequestID, hdConfCall, htConsultCall,
                                                        lphdConsultCall, lpCallParams);
}

LONG TspLine::TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                       HDRVCALL hdConsultCall)
{
    return callControl_.TSPI_lineAddToConference(dwRequestID, hdConfCall, hdConsultCall);
}

LONG TspLine::TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                        HDRVCALL hdConsultCall, HTAPICALL htConfCall,
                                        LPHDRVCALL lphdConfCall, DWORD dwTransferMode)
{
    return callControl_.TSPI_lineCompleteTransfer(dwRequestID, hdCall, hdConsultCall, htConfCall,
                                                  lphdConfCall, dwTransferMode);
}

LONG TspLine::TSPI_lineCloseCall(HDRVCALL hdCall)
{
    return callControl_.TSPI_lineCloseCall(hdCall);
}

LONG TspLine::TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode)
{
    return callControl_.TSPI_lineSetMediaMode(hdCall, dwMediaMode);
}

LONG TspLine::TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific)
{
    return callControl_.TSPI_lineSetAppSpecific(hdCall, dwAppSpecific);
}
