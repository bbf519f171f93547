// TspProvider: the generic provider object behind the library's exports.
//
// It keeps what TAPI hands over at enumeration and initialisation, owns the
// line objects, maps TAPI's handles and device IDs to them and implements
// every TSPI and TUISPI operation: a few with logic of their own, about
// thirty by forwarding to the line or call the request names, the rest with
// a fixed result. What lines exist and how they reach their telephone is left
// to createDevices and showConfigDialog of the device-specific provider.
//
// The virtual operations are in slot order: the destructor, the 114 TSPI and
// TUISPI operations (alphabetical, letters compared regardless of case, TSPI
// before TUISPI), TSPI_providerConfig, showConfigDialog, createDevices.
//
// Threads: the list of lines is built by TSPI_providerInit before TAPI sends
// any line request. While the provider runs, lines may be appended (announced
// to TAPI with LINE_CREATE, reachable by device ID once
// TSPI_providerCreateLineDevice has bound them) and withdrawn (LINE_REMOVE);
// the list has its own lock, held only for a lookup or a change. A line is
// never destroyed before clearLines (the next TSPI_providerInit) or the
// provider's destruction, so a line found by a lookup stays valid. The handle
// map is changed by TSPI_lineOpen/TSPI_lineClose on any TAPI thread and has
// its own lock.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "provider/call_handle_map.h"
#include "provider/line_handle_map.h"
#include "tapi/tapi_types.h"

class TspCall;
class TspLine;

class TspProvider {
public:
    explicit TspProvider(HINSTANCE moduleInstance);
    TspProvider(const TspProvider&) = delete;
    TspProvider& operator=(const TspProvider&) = delete;

    // Empties the handle map, then destroys every line.
    virtual ~TspProvider();

    virtual LONG TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                                 DWORD dwSize);
    virtual LONG TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                          HDRVCALL hdConsultCall);
    virtual LONG TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                                 DWORD dwSize);
    virtual LONG TSPI_lineBlindTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                        LPCWSTR lpszDestAddress, DWORD dwCountryCode);
    virtual LONG TSPI_lineClose(HDRVLINE hdLine);
    virtual LONG TSPI_lineCloseCall(HDRVCALL hdCall);
    virtual LONG TSPI_lineCompleteCall(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                       LPDWORD lpdwCompletionID, DWORD dwCompletionMode,
                                       DWORD dwMessageID);
    virtual LONG TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                           HDRVCALL hdConsultCall, HTAPICALL htConfCall,
                                           LPHDRVCALL lphdConfCall, DWORD dwTransferMode);
    virtual LONG TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                                    LPLINECALLPARAMS const lpCallParams);
    virtual LONG TSPI_lineDevSpecific(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                                      HDRVCALL hdCall, LPVOID lpParams, DWORD dwSize);
    virtual LONG TSPI_lineDevSpecificFeature(DRV_REQUESTID dwRequestID, HDRVLINE hdLine,
                                             DWORD dwFeature, LPVOID lpParams, DWORD dwSize);
    virtual LONG TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                               DWORD dwCountryCode);
    virtual LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                               DWORD dwSize);
    virtual LONG TSPI_lineDropNoOwner(HDRVCALL hdCall);
    virtual LONG TSPI_lineDropOnClose(HDRVCALL hdCall);
    virtual LONG TSPI_lineForward(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD bAllAddresses,
                                  DWORD dwAddressID, LPLINEFORWARDLIST const lpForwardList,
                                  DWORD dwNumRingsNoAnswer, HTAPICALL htConsultCall,
                                  LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams);
    virtual LONG TSPI_lineGatherDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitModes,
                                       LPWSTR lpsDigits, DWORD dwNumDigits,
                                       LPCWSTR lpszTerminationDigits, DWORD dwFirstDigitTimeout,
                                       DWORD dwInterDigitTimeout);
    virtual LONG TSPI_lineGenerateDigits(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwDigitMode,
                                         LPCWSTR lpszDigits, DWORD dwDuration);
    virtual LONG TSPI_lineGenerateTone(HDRVCALL hdCall, DWORD dwEndToEndID, DWORD dwToneMode,
                                       DWORD dwDuration, DWORD dwNumTones,
                                       LPLINEGENERATETONE const lpTones);
    virtual LONG TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion,
                                         DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps);
    virtual LONG TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode,
                                       LPCWSTR lpsAddress, DWORD dwSize);
    virtual LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID,
                                           LPLINEADDRESSSTATUS lpAddressStatus);
    virtual LONG TSPI_lineGetCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID);
    virtual LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo);
    virtual LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus);
    virtual LONG TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                                     LPLINEDEVCAPS lpLineDevCaps);
    virtual LONG TSPI_lineGetDevConfig(DWORD dwDeviceID, LPVARSTRING lpDeviceConfig,
                                       LPCWSTR lpszDeviceClass);
    virtual LONG TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                         LPLINEEXTENSIONID lpExtensionID);
    virtual LONG TSPI_lineGetIcon(DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon);
    virtual LONG TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                                LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass,
                                HANDLE hTargetProcess);
    virtual LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus);
    virtual LONG TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs);
    virtual LONG TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
    virtual LONG TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall,
                                   LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress,
                                   DWORD dwCountryCode, LPLINECALLPARAMS const lpCallParams);
    virtual LONG TSPI_lineMonitorDigits(HDRVCALL hdCall, DWORD dwDigitModes);
    virtual LONG TSPI_lineMonitorMedia(HDRVCALL hdCall, DWORD dwMediaModes);
    virtual LONG TSPI_lineMonitorTones(HDRVCALL hdCall, DWORD dwToneListID,
                                       LPLINEMONITORTONE const lpToneList, DWORD dwNumEntries);
    virtual LONG TSPI_lineNegotiateExtVersion(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                              DWORD dwLowVersion, DWORD dwHighVersion,
                                              LPDWORD lpdwExtVersion);
    virtual LONG TSPI_lineNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion,
                                               DWORD dwHighVersion, LPDWORD lpdwTSPIVersion);
    virtual LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine,
                               DWORD dwTSPIVersion, LINEEVENT lpfnEventProc);
    virtual LONG TSPI_linePark(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, DWORD dwParkMode,
                               LPCWSTR lpszDirAddress, LPVARSTRING lpNonDirAddress);
    virtual LONG TSPI_linePickup(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                                 HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress,
                                 LPCWSTR lpszGroupID);
    virtual LONG TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                                 HTAPICALL htConsultCall,
                                                 LPHDRVCALL lphdConsultCall,
                                                 LPLINECALLPARAMS const lpCallParams);
    virtual LONG TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                   LPCWSTR lpszDestAddress, DWORD dwCountryCode);
    virtual LONG TSPI_lineReleaseUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
    virtual LONG TSPI_lineRemoveFromConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
    virtual LONG TSPI_lineSecureCall(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
    virtual LONG TSPI_lineSelectExtVersion(HDRVLINE hdLine, DWORD dwExtVersion);
    virtual LONG TSPI_lineSendUserUserInfo(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                           LPCSTR lpsUserUserInfo, DWORD dwSize);
    virtual LONG TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific);
    virtual LONG TSPI_lineSetCallData(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPVOID lpCallData,
                                      DWORD dwSize);
    virtual LONG TSPI_lineSetCallParams(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                        DWORD dwBearerMode, DWORD dwMinRate, DWORD dwMaxRate,
                                        LPLINEDIALPARAMS const lpDialParams);
    virtual LONG TSPI_lineSetCallQualityOfService(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                                  LPVOID lpSendingFlowspec,
                                                  DWORD dwSendingFlowspecSize,
                                                  LPVOID lpReceivingFlowspec,
                                                  DWORD dwReceivingFlowspecSize);
    virtual LONG TSPI_lineSetCallTreatment(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                           DWORD dwTreatment);
    virtual LONG TSPI_lineSetCurrentLocation(DWORD dwLocation);
    virtual LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes);
    virtual LONG TSPI_lineSetDevConfig(DWORD dwDeviceID, LPVOID const lpDeviceConfig, DWORD dwSize,
                                       LPCWSTR lpszDeviceClass);
    virtual LONG TSPI_lineSetLineDevStatus(DRV_REQUESTID dwRequestID, HDRVLINE hdLine,
                                           DWORD dwStatusToChange, DWORD fStatus);
    virtual LONG
    TSPI_lineSetMediaControl(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                             LPLINEMEDIACONTROLDIGIT const lpDigitList, DWORD dwDigitNumEntries,
                             LPLINEMEDIACONTROLMEDIA const lpMediaList, DWORD dwMediaNumEntries,
                             LPLINEMEDIACONTROLTONE const lpToneList, DWORD dwToneNumEntries,
                             LPLINEMEDIACONTROLCALLSTATE const lpCallStateList,
                             DWORD dwCallStateNumEntries);
    virtual LONG TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode);
    virtual LONG TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates,
                                            DWORD dwAddressStates);
    virtual LONG TSPI_lineSetTerminal(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                                      HDRVCALL hdCall, DWORD dwSelect, DWORD dwTerminalModes,
                                      DWORD dwTerminalID, DWORD bEnable);
    virtual LONG TSPI_lineSetupConference(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                          HDRVLINE hdLine, HTAPICALL htConfCall,
                                          LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall,
                                          LPHDRVCALL lphdConsultCall, DWORD dwNumParties,
                                          LPLINECALLPARAMS const lpCallParams);
    virtual LONG TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                        HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                        LPLINECALLPARAMS const lpCallParams);
    virtual LONG TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall,
                                   HDRVCALL hdHeldCall);
    virtual LONG TSPI_lineUncompleteCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine,
                                         DWORD dwCompletionID);
    virtual LONG TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
    virtual LONG TSPI_lineUnpark(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID,
                                 HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress);
    virtual LONG TSPI_phoneClose(HDRVPHONE hdPhone);
    virtual LONG TSPI_phoneDevSpecific(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone,
                                       LPVOID lpParams, DWORD dwSize);
    virtual LONG TSPI_phoneGetButtonInfo(HDRVPHONE hdPhone, DWORD dwButtonLampID,
                                         LPPHONEBUTTONINFO lpButtonInfo);
    virtual LONG TSPI_phoneGetData(HDRVPHONE hdPhone, DWORD dwDataID, LPVOID lpData, DWORD dwSize);
    virtual LONG TSPI_phoneGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                                      LPPHONECAPS lpPhoneCaps);
    virtual LONG TSPI_phoneGetDisplay(HDRVPHONE hdPhone, LPVARSTRING lpDisplay);
    virtual LONG TSPI_phoneGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                          LPPHONEEXTENSIONID lpExtensionID);
    virtual LONG TSPI_phoneGetGain(HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwGain);
    virtual LONG TSPI_phoneGetHookSwitch(HDRVPHONE hdPhone, LPDWORD lpdwHookSwitchDevs);
    virtual LONG TSPI_phoneGetIcon(DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon);
    virtual LONG TSPI_phoneGetID(HDRVPHONE hdPhone, LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass,
                                 HANDLE hTargetProcess);
    virtual LONG TSPI_phoneGetLamp(HDRVPHONE hdPhone, DWORD dwButtonLampID, LPDWORD lpdwLampMode);
    virtual LONG TSPI_phoneGetRing(HDRVPHONE hdPhone, LPDWORD lpdwRingMode, LPDWORD lpdwVolume);
    virtual LONG TSPI_phoneGetStatus(HDRVPHONE hdPhone, LPPHONESTATUS lpPhoneStatus);
    virtual LONG TSPI_phoneGetVolume(HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwVolume);
    virtual LONG TSPI_phoneNegotiateExtVersion(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                               DWORD dwLowVersion, DWORD dwHighVersion,
                                               LPDWORD lpdwExtVersion);
    virtual LONG TSPI_phoneNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion,
                                                DWORD dwHighVersion, LPDWORD lpdwTSPIVersion);
    virtual LONG TSPI_phoneOpen(DWORD dwDeviceID, HTAPIPHONE htPhone, LPHDRVPHONE lphdPhone,
                                DWORD dwTSPIVersion, PHONEEVENT lpfnEventProc);
    virtual LONG TSPI_phoneSelectExtVersion(HDRVPHONE hdPhone, DWORD dwExtVersion);
    virtual LONG TSPI_phoneSetButtonInfo(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone,
                                         DWORD dwButtonLampID,
                                         LPPHONEBUTTONINFO const lpButtonInfo);
    virtual LONG TSPI_phoneSetData(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwDataID,
                                   LPVOID const lpData, DWORD dwSize);
    virtual LONG TSPI_phoneSetDisplay(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRow,
                                      DWORD dwColumn, LPCWSTR lpsDisplay, DWORD dwSize);
    virtual LONG TSPI_phoneSetGain(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone,
                                   DWORD dwHookSwitchDev, DWORD dwGain);
    virtual LONG TSPI_phoneSetHookSwitch(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone,
                                         DWORD dwHookSwitchDevs, DWORD dwHookSwitchMode);
    virtual LONG TSPI_phoneSetLamp(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone,
                                   DWORD dwButtonLampID, DWORD dwLampMode);
    virtual LONG TSPI_phoneSetRing(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRingMode,
                                   DWORD dwVolume);
    virtual LONG TSPI_phoneSetStatusMessages(HDRVPHONE hdPhone, DWORD dwPhoneStates,
                                             DWORD dwButtonModes, DWORD dwButtonStates);
    virtual LONG TSPI_phoneSetVolume(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone,
                                     DWORD dwHookSwitchDev, DWORD dwVolume);
    virtual LONG TSPI_providerCreateLineDevice(DWORD_PTR dwTempID, DWORD dwDeviceID);
    virtual LONG TSPI_providerCreatePhoneDevice(DWORD_PTR dwTempID, DWORD dwDeviceID);
    virtual LONG TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines,
                                          LPDWORD lpdwNumPhones, HPROVIDER hProvider,
                                          LINEEVENT lpfnLineCreateProc,
                                          PHONEEVENT lpfnPhoneCreateProc);
    virtual LONG TSPI_providerFreeDialogInstance(HDRVDIALOGINSTANCE hdDlgInst);
    virtual LONG TSPI_providerGenericDialogData(DWORD_PTR dwObjectID, DWORD dwObjectType,
                                                LPVOID lpParams, DWORD dwSize);
    virtual LONG TSPI_providerInit(DWORD dwTSPIVersion, DWORD dwPermanentProviderID,
                                   DWORD dwLineDeviceIDBase, DWORD dwPhoneDeviceIDBase,
                                   DWORD_PTR dwNumLines, DWORD_PTR dwNumPhones,
                                   ASYNC_COMPLETION lpfnCompletionProc, LPDWORD lpdwTSPIOptions);
    virtual LONG TSPI_providerInstall(HWND hwndOwner, DWORD dwPermanentProviderID);
    virtual LONG TSPI_providerRemove(HWND hwndOwner, DWORD dwPermanentProviderID);
    virtual LONG TSPI_providerShutdown(DWORD dwTSPIVersion, DWORD dwPermanentProviderID);
    virtual LONG TSPI_providerUIIdentify(LPWSTR lpszUIDLLName);
    virtual LONG TUISPI_lineConfigDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID,
                                         HWND hwndOwner, LPCWSTR lpszDeviceClass);
    virtual LONG TUISPI_lineConfigDialogEdit(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID,
                                             HWND hwndOwner, LPCWSTR lpszDeviceClass,
                                             LPVOID const lpDeviceConfigIn, DWORD dwSize,
                                             LPVARSTRING lpDeviceConfigOut);
    virtual LONG TUISPI_phoneConfigDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback, DWORD dwDeviceID,
                                          HWND hwndOwner, LPCWSTR lpszDeviceClass);
    virtual LONG TUISPI_providerConfig(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                                       DWORD dwPermanentProviderID);
    virtual LONG TUISPI_providerGenericDialog(TUISPIDLLCALLBACK lpfnUIDLLCallback,
                                              HTAPIDIALOGINSTANCE htDlgInst, LPVOID lpParams,
                                              DWORD dwSize, HANDLE hEvent);
    virtual LONG TUISPI_providerGenericDialogData(HTAPIDIALOGINSTANCE htDlgInst, LPVOID lpParams,
                                                  DWORD dwSize);
    virtual LONG TUISPI_providerInstall(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                                        DWORD dwPermanentProviderID);
    virtual LONG TUISPI_providerRemove(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner,
                                       DWORD dwPermanentProviderID);

    // Exported on its own; TAPI 2.x uses TUISPI_providerConfig instead.
    virtual LONG TSPI_providerConfig(HWND hwndOwner, DWORD dwPermanentProviderID);
    // Shows the configuration dialog for hwndOwner.
    virtual LONG showConfigDialog(HWND hwndOwner) = 0;
    // Builds the lines (called from TSPI_providerInit only): 0,
    // LINEERR_OPERATIONFAILED or LINEERR_NOMEM; lines built before a failure stay.
    virtual LONG createDevices() = 0;

    // Lookups. Lines stay valid until clearLines or the provider's destruction.
    // By device ID only lines TAPI may name: built at initialisation or bound
    // by TSPI_providerCreateLineDevice, and not withdrawn.
    bool isLineDeviceID(DWORD dwDeviceID) const;
    TspLine* lineByDeviceID(DWORD dwDeviceID) const;
    // Whether the device ID belonged to a line that has been withdrawn.
    bool isWithdrawnDeviceID(DWORD dwDeviceID) const;
    TspLine* lineByHandle(HDRVLINE hdLine) const;
    TspLine* lineOfCall(HDRVCALL hdCall) const;

    // Takes ownership of the line and gives it device ID base + number of
    // lines. LINEERR_OPERATIONFAILED for no line, LINEERR_NOMEM when the list
    // cannot grow (the line is then destroyed), otherwise 0.
    LONG addLine(std::unique_ptr<TspLine> line);
    // Room for that many lines, so that addLine does not allocate.
    void reserveLines(std::size_t count);
    // Enters the handle the line gave TAPI (hdLine) with the line's device ID.
    LONG registerOpenLine(TspLine* line, HDRVLINE hdLine);
    LONG unregisterLine(HDRVLINE hdLine);
    // Destroys every line and empties the list and the handle map.
    void clearLines();

    // Lines that change while the provider runs. announceLine takes a line
    // built after initialisation and gives it a temporary ID for LINE_CREATE;
    // it has no device ID until TSPI_providerCreateLineDevice binds it.
    LONG announceLine(std::unique_ptr<TspLine> line, DWORD& temporaryID);
    // Whether TSPI_providerCreateLineDevice has bound the line (lines built
    // at initialisation are bound from the start).
    bool isBound(const TspLine* line) const;
    // Takes the line out of reach by device ID for good; TSPI functions that
    // name its device ID get LINEERR_BADDEVICEID, while its open handle and
    // its calls still work until TAPI has closed them.
    void withdrawLine(const TspLine* line);
    // Whether a call of the line is still known to TAPI.
    bool lineHasCalls(const TspLine* line) const;
    // Told (on the thread that closed it) each time a call has gone, so that
    // a line waiting for its calls to end can be withdrawn. Set it before
    // lines have calls; it must not block.
    void setCallGoneHook(std::function<void()> hook) { calls_.setRemovedHook(std::move(hook)); }
    // LINE_CREATE and LINE_REMOVE through the callback of
    // TSPI_providerEnumDevices. Call them without holding a lock.
    void sendLineCreate(DWORD temporaryID) const;
    void sendLineRemove(DWORD deviceID) const;
    // TSPI_providerCreateLineDevice has bound an announced line.
    virtual void lineBound(TspLine*) {}

    HINSTANCE moduleInstance() const { return moduleInstance_; }
    ASYNC_COMPLETION completionProc() const { return completionProc_; }
    DWORD lineDeviceIDBase() const { return lineDeviceIDBase_; }
    DWORD reportedLineCount() const { return lineCount_; }
    // Every line built since initialisation, withdrawn ones included.
    std::size_t numLines() const;

private:
    template <class Op>
    LONG forwardByHandle(HDRVLINE hdLine, Op op);
    template <class Op>
    LONG forwardByDeviceID(DWORD dwDeviceID, Op op);
    template <class Op>
    LONG forwardToCallsLine(HDRVCALL hdCall, Op op);
    template <class Op>
    LONG forwardToCallsLine(HDRVCALL hdFirstCall, HDRVCALL hdSecondCall, Op op);

    enum class Reach {
        ByDeviceID,  // TAPI may name its device ID
        Announced,   // LINE_CREATE sent; no device ID yet
        Withdrawn,   // LINE_REMOVE sent; its device ID is no longer valid
        NoDeviceID,  // built at initialisation past the last device ID there is
    };
    struct LineSlot {
        std::unique_ptr<TspLine> line;
        DWORD deviceID = 0;
        Reach reach = Reach::ByDeviceID;
        DWORD temporaryID = 0;
    };
    // The line with that device ID, withdrawn ones too when asked (a
    // withdrawn line's handle and calls still lead to it).
    TspLine* findLine(DWORD dwDeviceID, bool withdrawnToo) const;

    HINSTANCE moduleInstance_;
    DWORD lineDeviceIDBase_ = 0;
    DWORD lineCount_ = 0;
    ASYNC_COMPLETION completionProc_ = nullptr;
    HPROVIDER hProvider_ = nullptr;
    LINEEVENT lineCreateProc_ = nullptr;
    DWORD nextTemporaryID_ = 1;
    mutable std::mutex linesMutex_;
    std::vector<LineSlot> lines_;
    LineHandleMap handles_;
    CallHandleMap calls_;
};
