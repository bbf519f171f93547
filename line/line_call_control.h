// LineCallControl: TAPI's call-control requests on a line. Each checks its
// calls and their states, records itself among the line's outstanding
// requests (LineRequests: the calls it names and a token), and asks the link
// to queue the command with that token. The request completes later, when
// the link reports its outcome (LineEventDispatch), or with a failure when
// TAPI closes one of its calls first, the line closes or the telephone is
// lost. It also closes calls and takes the calls' synchronous settings.
//
// Threads and lock: TAPI's threads call it, with no lock held; each
// operation takes the line lock for its whole run. The link queues a command
// under that lock and returns at once (no link operation it calls waits for
// the telephone); the link's writer thread writes it and reports a command
// it could not write as a refusal, under the same lock as the parser
// thread's reports. TSPI_lineCloseCall passes the delivery gate first.
#pragma once

#include <initializer_list>

#include "link/tsp_device.h"
#include "tapi/tapi_types.h"

struct LineState;
class TspCall;
class TspLine;

class LineCallControl {
public:
    // `device` is the line whose device-specific parts build calls and check
    // dial strings.
    LineCallControl(LineState& line, TspLine& device);
    LineCallControl(const LineCallControl&) = delete;
    LineCallControl& operator=(const LineCallControl&) = delete;

    LONG TSPI_lineMakeCall(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, HTAPICALL htCall,
                           LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, DWORD dwCountryCode,
                           LPLINECALLPARAMS const lpCallParams);
    LONG TSPI_lineDial(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                       DWORD dwCountryCode);
    LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                       DWORD dwSize);
    LONG TSPI_lineAnswer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                         DWORD dwSize);
    LONG TSPI_lineAccept(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                         DWORD dwSize);
    LONG TSPI_lineRedirect(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCWSTR lpszDestAddress,
                           DWORD dwCountryCode);
    LONG TSPI_lineHold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
    LONG TSPI_lineUnhold(DRV_REQUESTID dwRequestID, HDRVCALL hdCall);
    LONG TSPI_lineSwapHold(DRV_REQUESTID dwRequestID, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall);
    LONG TSPI_lineSetupTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HTAPICALL htConsultCall,
                                LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams);
    LONG TSPI_linePrepareAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                         HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                         LPLINECALLPARAMS const lpCallParams);
    LONG TSPI_lineAddToConference(DRV_REQUESTID dwRequestID, HDRVCALL hdConfCall,
                                  HDRVCALL hdConsultCall);
    LONG TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall,
                                   HDRVCALL hdConsultCall, HTAPICALL htConfCall,
                                   LPHDRVCALL lphdConfCall, DWORD dwTransferMode);

    // Synchronous.
    LONG TSPI_lineCloseCall(HDRVCALL hdCall);
    LONG TSPI_lineSetMediaMode(HDRVCALL hdCall, DWORD dwMediaMode);
    LONG TSPI_lineSetAppSpecific(HDRVCALL hdCall, DWORD dwAppSpecific);

private:
    // Helpers; the caller holds the line lock.
    LONG createRequestCall(TspCall*& call, LINECALLPARAMS* callParams, DWORD addressID,
                           bool useCallParams, HTAPICALL htCall, LPHDRVCALL lphdCall);
    LONG checkCall(HDRVCALL hdCall, DWORD acceptedStates, TspCall*& call) const;
    LONG checkCalls(HDRVCALL hdFirst, DWORD firstStates, TspCall*& first, HDRVCALL hdSecond,
                    DWORD secondStates, TspCall*& second) const;
    template <class LinkOperation>
    LONG issueRequest(DRV_REQUESTID requestID, const char* function,
                      std::initializer_list<TspCall*> calls, TspCall* newCall,
                      LinkOperation operation);
    template <class LinkOperation>
    LONG destinationRequest(DRV_REQUESTID requestID, const char* function, HDRVCALL hdCall,
                            LPCWSTR destination, DWORD countryCode, DWORD acceptedStates,
                            LinkOperation operation);
    template <class LinkOperation>
    LONG consultationRequest(DRV_REQUESTID requestID, const char* function, HDRVCALL hdCall,
                             HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                             LPLINECALLPARAMS callParams, LinkOperation operation);

    LineState& line_;
    TspLine& device_;
};
