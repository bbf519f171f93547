// Lines and calls for the provider's tests: real TspLine/TspCall objects
// (so the provider finds calls the way it does in the product) whose
// forwarded operations only record what reached them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "line/tsp_line.h"
#include "tests/provider/distinct_args.h"

// Shared by every fake of one test: the calls in the order they arrived.
struct CallLog {
    // Arguments are kept as plain numbers. For a pointer that is the address, not what it points
    // to, so tests may pass addresses that do not exist.
    std::vector<Recorded> calls;
    // It is not 0, so a forwarded result cannot be confused with the 0 of operations that have a
    // fixed answer. It also makes a recorded close count as failed, which leaves the line's handle
    // registered.
    LONG result = 0x3456;  // what every recorded operation answers
};

// Takes the three queries that the provider sends to the call itself rather than to its line.
// FakeLine does not override them, so an entry with one of these names came from a call.
class RecordingCall : public TspCall {
public:
    // The log is held by reference and must still exist whenever a recorded operation runs.
    RecordingCall(DWORD reference, CallLog& log)
        : TspCall(reference),
          log_(log)
    {
    }
    LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LINECALLSTATUS* lpCallStatus) override
    {
        return record("TSPI_lineGetCallStatus", bitsOfAll(hdCall, lpCallStatus));
    }
    LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LINECALLINFO* lpCallInfo) override
    {
        return record("TSPI_lineGetCallInfo", bitsOfAll(hdCall, lpCallInfo));
    }
    LONG TSPI_lineGetCallAddressID(HDRVCALL hdCall, DWORD* lpdwAddressID) override
    {
        return record("TSPI_lineGetCallAddressID", bitsOfAll(hdCall, lpdwAddressID));
    }

private:
    // Takes no lock of its own. A test with several threads must see to it that recorded
    // operations do not overlap.
    LONG record(const char* name, ArgBits args)
    {
        log_.calls.push_back({name, std::move(args)});
        return log_.result;
    }
    CallLog& log_;
};

// Works in two ways. Most operations record their arguments and return the log's result. Opening
// and closing instead follow the settings below, so that tests can steer which handle the provider
// registers, unless recordOpenClose turns them into recorded operations too.
class FakeLine : public TspLine {
public:
    explicit FakeLine(CallLog& log)
        : TspLine(nullptr, nullptr),
          log_(log)
    {
        // Gives the line its address at index 0, on which addCall places its calls.
        addAddress("100");
    }

    // Puts a call on the line's address and returns its handle.
    HDRVCALL addCall(DWORD reference)
    {
        auto call = std::make_unique<RecordingCall>(reference, log_);
        // The handle is read before the call is moved away, because the local pointer is empty
        // after the move.
        const HDRVCALL handle = call->hdCall();
        placeCall(std::move(call), 0);
        return handle;
    }

    // The line lock, for tests that hold it as a request on the line would.
    std::mutex& mutex() { return lineMutex(); }

    // TSPI_lineOpen answers with this result and, on success, this handle.
    LONG openResult = 0;
    // Set this before opening the line. Left null, a successful open hands out a null handle.
    HDRVLINE handleToGive = nullptr;
    // A value other than 0 plays a failed close, after which the provider keeps the handle
    // registered.
    LONG closeResult = 0;
    int shutdowns = 0;

    LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD dwTSPIVersion,
                       LINEEVENT lpfnEventProc) override
    {
        // In recording mode lphdLine may be a made-up address from distinctValue, so this branch
        // must return before anything is written through it.
        if (recordOpenClose)
            return record("TSPI_lineOpen",
                          bitsOfAll(dwDeviceID, htLine, lphdLine, dwTSPIVersion, lpfnEventProc));
        // On failure the caller's handle stays as it was, so a test can tell a failed open from
        // one that gave a handle.
        if (openResult == 0)
            *lphdLine = handleToGive;
        return openResult;
    }
    LONG TSPI_lineClose(HDRVLINE hdLine) override
    {
        if (recordOpenClose)
            return record("TSPI_lineClose", bitsOfAll(hdLine));
        return closeResult;
    }
    // Off by default, for the tests about handles. The dispatch test switches it on to compare the
    // arguments of open and close like those of the other operations.
    bool recordOpenClose = false;

    // As with the other call operations, the provider finds this line through hdCall, which here
    // follows the request ID. The recorded name must be spelled exactly like the method, since the
    // dispatch test compares it with the name in its table.
    LONG TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                         DWORD dwSize) override
    {
        return record("TSPI_lineAccept", bitsOfAll(dwRequestID, hdCall, lpsUserUserInfo, dwSize));
    }
    // Both handles must belong to calls on one line. The provider refuses a pair from two lines,
    // and then nothing is recorded here.
    LONG TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                  HDRVCALL hdConsultCall) override
    {
        return record("TSPI_lineAddToConference",
                      bitsOfAll(dwRequestID, hdConfCall, hdConsultCall));
    }
    LONG TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                         DWORD dwSize) override
    {
        return record("TSPI_lineAnswer", bitsOfAll(dwRequestID, hdCall, lpsUserUserInfo, dwSize));
    }
    // Records and leaves the call in place, so later rows of the dispatch test can still use its
    // handle.
    LONG TSPI_lineCloseCall(HDRVCALL hdCall) override
    {
        return record("TSPI_lineCloseCall", bitsOfAll(hdCall));
    }
    // The address in lphdConfCall is recorded but not written to, so no conference call comes out
    // of this fake.
    LONG TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                   HDRVCALL hdConsultCall, HTAPICALL htConfCall,
                                   LPHDRVCALL lphdConfCall, DWORD dwTransferMode) override
    {
        return record("TSPI_lineCompleteTransfer",
                      bitsOfAll(dwRequestID, hdCall, hdConsultCall, htConfCall, lphdConfCall,
                                dwTransferMode));
    }
    LONG TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                            LPLINECALLPARAMS const lpCallParams) override
    {
        return record("TSPI_lineConditionalMediaDetection",
                      bitsOfAll(hdLine, dwMediaModes, lpCallParams));
    }
    LONG TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                       DWORD dwCountryCode) override
    {
        return record("TSPI_lineDial",
                      bitsOfAll(dwRequestID, hdCall, lpszDestAddress, dwCountryCode));
    }
    LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                       DWORD dwSize) override
    {
        return record("TSPI_lineDrop", bitsOfAll(dwRequestID, hdCall, lpsUserUserInfo, dwSize));
    }
    // Reached through the device ID instead of a handle, so the line need not be open. The same
    // holds for the device capabilities and the extension ID.
    LONG TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion,
                                 DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps) override
    {
        return record("TSPI_lineGetAddressCaps", bitsOfAll(dwDeviceID, dwAddressID, dwTSPIVersion,
                                                           dwExtVersion, lpAddressCaps));
    }
    LONG TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode,
                               LPCWSTR lpsAddress, DWORD dwSize) override
    {
        return record("TSPI_lineGetAddressID",
                      bitsOfAll(hdLine, lpdwAddressID, dwAddressMode, lpsAddress, dwSize));
    }
    LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID,
                                   LPLINEADDRESSSTATUS lpAddressStatus) override
    {
        return record("TSPI_lineGetAddressStatus", bitsOfAll(hdLine, dwAddressID, lpAddressStatus));
    }
    LONG TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                             LPLINEDEVCAPS lpLineDevCaps) override
    {
        return record("TSPI_lineGetDevCaps",
                      bitsOfAll(dwDeviceID, dwTSPIVersion, dwExtVersion, lpLineDevCaps));
    }
    LONG TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                 LPLINEEXTENSIONID lpExtensionID) override
    {
        return record("TSPI_lineGetExtensionID",
                      bitsOfAll(dwDeviceID, dwTSPIVersion, lpExtensionID));
    }
    // The one operation here with two ways in: dwSelect decides whether the provider looks for the
    // line by hdLine or by hdCall. The dispatch table therefore has two rows for it.
    LONG TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                        LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass,
                        HANDLE hTargetProcess) override
    {
        return record("TSPI_lineGetID", bitsOfAll(hdLine, dwAddressID, hdCall, dwSelect, lpDeviceID,
                                                  lpszDeviceClass, hTargetProcess));
    }
    LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus) override
    {
        return record("TSPI_lineGetLineDevStatus", bitsOfAll(hdLine, lpLineDevStatus));
    }
    LONG TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs) override
    {
        return record("TSPI_lineGetNumAddressIDs", bitsOfAll(hdLine, lpdwNumAddressIDs));
    }
    LONG TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) override
    {
        return record("TSPI_lineHold", bitsOfAll(dwRequestID, hdCall));
    }
    // The line handle is argument 1, behind the request ID, unlike in the other operations that
    // take a line handle, where it comes first.
    LONG TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall,
                           LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, DWORD dwCountryCode,
                           LPLINECALLPARAMS const lpCallParams) override
    {
        return record("TSPI_lineMakeCall", bitsOfAll(dwRequestID, hdLine, htCall, lphdCall,
                                                     lpszDestAddress, dwCountryCode, lpCallParams));
    }
    LONG TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                         HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                         LPLINECALLPARAMS const lpCallParams) override
    {
        return record(
            "TSPI_linePrepareAddToConference",
            bitsOfAll(dwRequestID, hdConfCall, htConsultCall, lphdConsultCall, lpCallParams));
    }
    LONG TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                           DWORD dwCountryCode) override
    {
        return record("TSPI_lineRedirect",
                      bitsOfAll(dwRequestID, hdCall, lpszDestAddress, dwCountryCode));
    }
    LONG TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific) override
    {
        return record("TSPI_lineSetAppSpecific", bitsOfAll(hdCall, dwAppSpecific));
    }
    LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes) override
    {
        return record("TSPI_lineSetDefaultMediaDetection", bitsOfAll(hdLine, dwMediaModes));
    }
    LONG TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode) override
    {
        return record("TSPI_lineSetMediaMode", bitsOfAll(hdCall, dwMediaMode));
    }
    LONG TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates,
                                    DWORD dwAddressStates) override
    {
        return record("TSPI_lineSetStatusMessages",
                      bitsOfAll(hdLine, dwLineStates, dwAddressStates));
    }
    LONG TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HTAPICALL htConsultCall,
                                LPHDRVCALL lphdConsultCall,
                                LPLINECALLPARAMS const lpCallParams) override
    {
        return record("TSPI_lineSetupTransfer",
                      bitsOfAll(dwRequestID, hdCall, htConsultCall, lphdConsultCall, lpCallParams));
    }
    // The two handles differ in the dispatch test, so passing them on in exchanged order would
    // show in the recorded list.
    LONG TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall,
                           HDRVCALL hdHeldCall) override
    {
        return record("TSPI_lineSwapHold", bitsOfAll(dwRequestID, hdActiveCall, hdHeldCall));
    }
    LONG TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall) override
    {
        return record("TSPI_lineUnhold", bitsOfAll(dwRequestID, hdCall));
    }

    // Calls that the line creates through this hook record into the same log as those from
    // addCall.
    TspCall* createCall(int callReference) override
    {
        return new RecordingCall(callReference, log_);
    }
    TspAddress* createAddress(const char* phoneNumber) override
    {
        address_ = new TspAddress(phoneNumber);
        return address_;
    }
    // Accepts whatever string it is given, so no test outcome depends on dialling rules.
    LONG validateDialString(LPCWSTR) override { return 0; }
    void refineCallFeatures(TspCall&, const LineCallCensus&) override {}
    void noteReleasedByPhone(TspCall&) override {}

private:
    // Same form as in RecordingCall, so entries from lines and calls stand in one list in the
    // order they arrived.
    LONG record(const char* name, ArgBits args)
    {
        log_.calls.push_back({name, std::move(args)});
        return log_.result;
    }
    CallLog& log_;
    TspAddress* address_ = nullptr;
};
