// LineQueries: the line's answers to TAPI's questions about itself, its
// addresses and its calls, and TAPI's settings for its messages and media
// modes. Every answer fills TAPI's structure within its dwTotalSize (or
// reports the size it needs) from the line's templates and addresses.
//
// Threads and lock: TAPI's threads call it, with no lock held; each
// operation takes the line lock for its whole run, so that the link's parser
// thread does not change a call or address while it is copied out. It calls
// neither TAPI nor the telephone.
#pragma once

#include "tapi/tapi_types.h"

struct LineState;

class LineQueries {
public:
    explicit LineQueries(LineState& line);
    LineQueries(const LineQueries&) = delete;
    LineQueries& operator=(const LineQueries&) = delete;

    LONG TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                             LPLINEDEVCAPS lpLineDevCaps);
    LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus);
    LONG TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs);
    LONG TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion,
                                 DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps);
    LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID,
                                   LPLINEADDRESSSTATUS lpAddressStatus);
    LONG TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode,
                               LPCWSTR lpsAddress, DWORD dwSize);
    LONG TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                 LPLINEEXTENSIONID lpExtensionID);
    LONG TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates, DWORD dwAddressStates);
    LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes);
    LONG TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                            LPLINECALLPARAMS const lpCallParams);
    LONG TSPI_lineGetID(HDRVLINE hdLine, DWORD dwAddressID, HDRVCALL hdCall, DWORD dwSelect,
                        LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE hTargetProcess);

    // The three call queries, answered by the call itself. A call that is not
    // on this line gives LINEERR_INVALCALLHANDLE (status, info) or
    // LINEERR_OPERATIONFAILED (address ID).
    LONG getCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus);
    LONG getCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo);
    LONG getCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID);

private:
    template <class Query>
    LONG queryCall(HDRVCALL hdCall, LONG notOnThisLine, Query query);

    LineState& line_;
};
