/*
 * Answers TAPI from the templates, addresses and calls held in LineState, in each case under the
 * line lock. An operation first checks the version, device ID or handle, then its other arguments,
 * and only then writes to the caller's memory. Questions about an address or a call are passed on
 * to that object while the lock is still held. The two setters write into devCaps, the same
 * template that the capability query copies out and the conditional media check compares with, so
 * their effect shows in later answers.
 */
#include "line/line_queries.h"

#include <cstddef>
#include <cstring>

#include "call/ansi_text.h"
#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "line/line_state.h"
#include "port/tsp_connection.h"
#include "link/tsp_device.h"
#include "tapi/codepage.h"
#include "tapi/tapi_struct.h"

namespace {

// The string data starts directly after the fixed structure, so this is both its offset and the
// base of the size calculation.
constexpr DWORD kVarStringSize = sizeof(VARSTRING);
// This limit and the next have all their low bits set, so a plain "greater than" refuses exactly
// the masks with a higher bit: for addresses 0x1FF passes and 0x200 does not.
constexpr DWORD kMaxLineStates = 0x01FFFFFF;
constexpr DWORD kMaxAddressStates = 0x1FF;

// Whether the zero-terminated UTF-16 text is exactly the ASCII name.
bool isDeviceClass(LPCWSTR text, const char* name)
{
    if (text == nullptr)
        return false;
    std::size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        // The cast through unsigned char keeps a char above 127 from being sign-extended. A text
        // shorter than the name differs at its terminator, so nothing past its end is read.
        if (text[i] != static_cast<WCHAR>(static_cast<unsigned char>(name[i])))
            return false;
    }
    // The text must end where the name ends; "tapi/line2" is refused here.
    return text[i] == 0;
}

// Fills a VARSTRING with one string of the given format, or only its sizes
// when the caller's structure is too small for it.
LONG fillVarString(LPVARSTRING target, DWORD format, const void* data, DWORD size)
{
    if (target->dwTotalSize < TapiStruct::kHeaderSize)
        return LINEERR_STRUCTURETOOSMALL;
    const DWORD needed = kVarStringSize + size;
    // Written before the size test, so a caller with too little room learns what to allocate.
    // VARSTRING is six DWORDs, 24 bytes, so a 4-byte device ID needs 28.
    target->dwNeededSize = needed;
    // Too small for the data still counts as success: the caller sees dwNeededSize above
    // dwTotalSize and can ask again.
    if (target->dwTotalSize < needed) {
        target->dwUsedSize = TapiStruct::kHeaderSize;
        return 0;
    }
    target->dwUsedSize = needed;
    target->dwStringFormat = format;
    target->dwStringSize = size;
    target->dwStringOffset = kVarStringSize;
    std::memcpy(reinterpret_cast<unsigned char*>(target) + kVarStringSize, data, size);
    return 0;
}

// An ANSI text of the line in UTF-16 with its terminator; no bytes when it
// is empty or does not convert.
struct WideText {
    explicit WideText(const char* ansi)
    {
        constexpr int kUnits = static_cast<int>(AnsiText::kCapacity);
        // The length -1 converts up to and including the terminator, so count includes it: "ab"
        // gives 3 units and 6 bytes. A failed conversion gives 0, and a lone terminator is treated
        // as no text. When bytes is 0, units may be uninitialized and must not be read.
        const int count = ansi[0] == '\0' ? 0 : codepage::ansiToWide(ansi, -1, units, kUnits);
        bytes = count > 1 ? static_cast<DWORD>(count) * sizeof(WCHAR) : 0;
    }
    WCHAR units[AnsiText::kCapacity];
    DWORD bytes;
};

}  // namespace

LineQueries::LineQueries(LineState& line)
    : line_(line)
{
}

LONG LineQueries::TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD,
                                      LPLINEDEVCAPS lpLineDevCaps)
{
    if (dwTSPIVersion != LineState::kTspiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    std::lock_guard<std::mutex> lock(line_.mutex);
    if (dwDeviceID != line_.deviceID || lpLineDevCaps == nullptr)
        return LINEERR_OPERATIONFAILED;
    // Kept aside because copying the template overwrites the caller's dwTotalSize, which has to be
    // put back afterwards.
    const DWORD total = lpLineDevCaps->dwTotalSize;
    if (total < TapiStruct::kHeaderSize)
        return LINEERR_STRUCTURETOOSMALL;
    // Converted under the lock, since changeNameAndNumber can replace the line name while the line
    // runs.
    const WideText info(line_.providerInfo.c_str());
    const WideText name(line_.lineName.c_str());
    DWORD used = TapiStruct::kHeaderSize;
    // A buffer that holds the header but not the whole fixed part gets only the used and needed
    // sizes.
    if (total >= LineState::kDevCapsSize) {
        std::memcpy(lpLineDevCaps, &line_.devCaps, LineState::kDevCapsSize);
        lpLineDevCaps->dwTotalSize = total;
        used = LineState::kDevCapsSize;
        // Each text goes in when it fits after what is used so far, on its
        // own: a short line name still fits where the provider info did not.
        auto* bytes = reinterpret_cast<unsigned char*>(lpLineDevCaps);
        // The subtraction cannot wrap, because used never exceeds total. With 20 bytes left, a
        // 30-byte info is skipped and a 12-byte name is placed directly after the fixed part.
        if (info.bytes != 0 && total - used >= info.bytes) {
            std::memcpy(bytes + used, info.units, info.bytes);
            lpLineDevCaps->dwProviderInfoSize = info.bytes;
            lpLineDevCaps->dwProviderInfoOffset = used;
            used += info.bytes;
        }
        if (name.bytes != 0 && total - used >= name.bytes) {
            std::memcpy(bytes + used, name.units, name.bytes);
            lpLineDevCaps->dwLineNameSize = name.bytes;
            lpLineDevCaps->dwLineNameOffset = used;
            used += name.bytes;
        }
    }
    lpLineDevCaps->dwUsedSize = used;
    // Counts both texts whether or not they were copied. In the case of 30 and 12 bytes it reports
    // the fixed size plus 42, while dwUsedSize is the fixed size plus 12.
    lpLineDevCaps->dwNeededSize = LineState::kDevCapsSize + info.bytes + name.bytes;
    return 0;
}

LONG LineQueries::TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus)
{
    std::lock_guard<std::mutex> lock(line_.mutex);
    if (hdLine != line_.hdLine)
        return LINEERR_INVALLINEHANDLE;
    if (lpLineDevStatus == nullptr)
        return LINEERR_OPERATIONFAILED;
    // The counts go into this query's own copy of the template, as the
    // address status does.
    LINEDEVSTATUS status = line_.devStatus;
    // The counts are added to whatever the template holds. Adding them to devStatus itself would
    // make them grow with every query.
    for (const auto& address : line_.calls.addresses()) {
        status.dwNumActiveCalls += address->countActiveCalls();
        status.dwNumOnHoldCalls += address->countOnHoldCalls();
        status.dwNumOnHoldPendCalls += address->countOnHoldPendingCalls();
    }
    TapiStruct fill(lpLineDevStatus, &status, LineState::kDevStatusSize);
    return 0;
}

LONG LineQueries::TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs)
{
    std::lock_guard<std::mutex> lock(line_.mutex);
    if (hdLine != line_.hdLine)
        return LINEERR_INVALLINEHANDLE;
    if (lpdwNumAddressIDs == nullptr)
        return LINEERR_INVALPOINTER;
    *lpdwNumAddressIDs = static_cast<DWORD>(line_.calls.addresses().size());
    return 0;
}

LONG LineQueries::TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion,
                                          DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps)
{
    if (dwTSPIVersion != LineState::kTspiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    std::lock_guard<std::mutex> lock(line_.mutex);
    if (dwDeviceID != line_.deviceID)
        return LINEERR_OPERATIONFAILED;
    // Address IDs run from 0 to the number of addresses minus 1. A bad ID is reported before a
    // missing buffer.
    if (dwAddressID >= line_.calls.addresses().size())
        return LINEERR_INVALADDRESSID;
    TspAddress* address = line_.calls.addressAt(dwAddressID);
    if (lpAddressCaps == nullptr || address == nullptr)
        return LINEERR_OPERATIONFAILED;
    // Runs with the line lock held. The lock is a plain std::mutex, so the address must not take
    // it again.
    return address->TSPI_lineGetAddressCaps(dwDeviceID, dwAddressID, dwTSPIVersion, dwExtVersion,
                                            lpAddressCaps);
}

LONG LineQueries::TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID,
                                            LPLINEADDRESSSTATUS lpAddressStatus)
{
    std::lock_guard<std::mutex> lock(line_.mutex);
    if (hdLine != line_.hdLine)
        return LINEERR_INVALLINEHANDLE;
    if (dwAddressID >= line_.calls.addresses().size())
        return LINEERR_INVALADDRESSID;
    TspAddress* address = line_.calls.addressAt(dwAddressID);
    if (lpAddressStatus == nullptr || address == nullptr)
        return LINEERR_OPERATIONFAILED;
    return address->TSPI_lineGetAddressStatus(hdLine, dwAddressID, lpAddressStatus);
}

LONG LineQueries::TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode,
                                        LPCWSTR lpsAddress, DWORD)
{
    std::lock_guard<std::mutex> lock(line_.mutex);
    if (hdLine != line_.hdLine)
        return LINEERR_INVALLINEHANDLE;
    if (lpsAddress == nullptr)
        return LINEERR_INVALADDRESS;
    if (dwAddressMode != LINEADDRESSMODE_DIALABLEADDR)
        return LINEERR_INVALADDRESSMODE;
    if (line_.calls.addresses().empty())
        return LINEERR_INVALADDRESS;
    char number[AnsiText::kCapacity];
    // A result of 0 means the text was not converted, for example because it does not fit in
    // number; it is then not compared with anything.
    if (codepage::wideToAnsi(lpsAddress, -1, number, sizeof number) == 0)
        return LINEERR_OPERATIONFAILED;
    for (const auto& address : line_.calls.addresses()) {
        // The whole text must match, with no normalizing of digits or punctuation: "555-0100" does
        // not find "5550100". If two addresses share a number, the first in the list answers.
        if (std::strcmp(number, address->phoneNumber()) == 0) {
            // Checked only after a match, so an unknown number gives LINEERR_INVALADDRESS even
            // when the output pointer is null.
            if (lpdwAddressID == nullptr)
                return LINEERR_INVALPOINTER;
            *lpdwAddressID = address->addressID();
            return 0;
        }
    }
    return LINEERR_INVALADDRESS;
}

LONG LineQueries::TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                          LPLINEEXTENSIONID lpExtensionID)
{
    std::lock_guard<std::mutex> lock(line_.mutex);
    // Unlike the capability queries, a wrong version here gives the same general error as a wrong
    // device or a null pointer.
    if (dwTSPIVersion != LineState::kTspiVersion || dwDeviceID != line_.deviceID ||
        lpExtensionID == nullptr)
        return LINEERR_OPERATIONFAILED;
    *lpExtensionID = line_.extensionID;
    return 0;
}

LONG LineQueries::TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates,
                                             DWORD dwAddressStates)
{
    std::lock_guard<std::mutex> lock(line_.mutex);
    if (hdLine != line_.hdLine)
        return LINEERR_INVALLINEHANDLE;
    if (dwLineStates > kMaxLineStates)
        return LINEERR_INVALLINESTATE;
    if (dwAddressStates > kMaxAddressStates)
        return LINEERR_INVALADDRESSSTATE;
    // Both masks have been checked by now, so a refused call changes neither the line nor its
    // addresses.
    line_.devCaps.dwLineStates = dwLineStates;
    for (const auto& address : line_.calls.addresses())
        address->setAddressStates(dwAddressStates);
    return 0;
}

LONG LineQueries::TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes)
{
    std::lock_guard<std::mutex> lock(line_.mutex);
    if (hdLine != line_.hdLine)
        return LINEERR_INVALLINEHANDLE;
    // One bit in common is enough, and LINEMEDIAMODE_UNKNOWN is accepted whatever the line lists.
    // A mask of 0 shares no bit and is refused.
    if ((dwMediaModes & (line_.devCaps.dwMediaModes | LINEMEDIAMODE_UNKNOWN)) == 0)
        return LINEERR_INVALMEDIAMODE;
    line_.devCaps.dwMediaModes = dwMediaModes;
    return 0;
}

LONG LineQueries::TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                                     LPLINECALLPARAMS const lpCallParams)
{
    std::lock_guard<std::mutex> lock(line_.mutex);
    if (hdLine != line_.hdLine)
        return LINEERR_INVALLINEHANDLE;
    // Needs the exact mask now in devCaps, not just a shared bit, so a subset of the line's modes
    // is refused.
    if (dwMediaModes != line_.devCaps.dwMediaModes)
        return LINEERR_INVALMEDIAMODE;
    if (lpCallParams != nullptr) {
        // Bearer and media modes may only use bits the line lists, the minimum rate must not
        // exceed the line's maximum, and LINECALLPARAMFLAGS_IDLE is the one flag allowed. Without
        // call parameters none of this is tested.
        const bool unsupported = (lpCallParams->dwBearerMode & ~line_.devCaps.dwBearerModes) != 0 ||
                                 lpCallParams->dwMinRate > line_.devCaps.dwMaxRate ||
                                 (lpCallParams->dwMediaMode & ~line_.devCaps.dwMediaModes) != 0 ||
                                 (lpCallParams->dwCallParamFlags & ~LINECALLPARAMFLAGS_IDLE) != 0;
        if (unsupported)
            return LINEERR_OPERATIONFAILED;
    }
    return 0;
}

LONG LineQueries::TSPI_lineGetID(HDRVLINE hdLine, DWORD, HDRVCALL hdCall, DWORD dwSelect,
                                 LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE)
{
    std::lock_guard<std::mutex> lock(line_.mutex);
    // The line handle matters only for these two selections; a call is looked up by its own handle
    // further down.
    if (dwSelect == LINECALLSELECT_LINE || dwSelect == LINECALLSELECT_ADDRESS) {
        if (hdLine != line_.hdLine)
            return LINEERR_INVALLINEHANDLE;
        if (dwSelect == LINECALLSELECT_ADDRESS)
            return LINEERR_NODEVICE;
        if (isDeviceClass(lpszDeviceClass, "tapi/line")) {
            if (lpDeviceID == nullptr)
                return LINEERR_INVALPOINTER;
            const DWORD id = line_.deviceID;
            return fillVarString(lpDeviceID, STRINGFORMAT_BINARY, &id, sizeof id);
        }
        if (isDeviceClass(lpszDeviceClass, "comm")) {
            TspConnection* connection = line_.link ? line_.link->connection() : nullptr;
            const char* port = connection != nullptr ? connection->settings() : nullptr;
            // The port is checked before the output pointer, so a line without a link, connection
            // or port name gives LINEERR_NODEVICE even when lpDeviceID is null.
            if (port == nullptr || port[0] == '\0')
                return LINEERR_NODEVICE;
            if (lpDeviceID == nullptr)
                return LINEERR_INVALPOINTER;
            // The terminator is counted and copied: "COM3" takes 5 bytes.
            return fillVarString(lpDeviceID, STRINGFORMAT_ASCII, port,
                                 static_cast<DWORD>(std::strlen(port) + 1));
        }
        return LINEERR_NODEVICE;
    }
    // Even a known call has no device of its own to report, so the lookup only decides which error
    // is returned.
    if (dwSelect == LINECALLSELECT_CALL)
        return line_.calls.findCall(hdCall) == nullptr ? LINEERR_INVALCALLHANDLE : LINEERR_NODEVICE;
    return 0;
}

// Finds the call and runs query on it under one lock, so the call cannot be cleared by a close in
// between. The query must not take the line lock itself, since std::mutex is not recursive. The
// caller chooses the error for an unknown call, because the three queries do not share one.
template <class Query>
LONG LineQueries::queryCall(HDRVCALL hdCall, LONG notOnThisLine, Query query)
{
    std::lock_guard<std::mutex> lock(line_.mutex);
    TspCall* call = line_.calls.findCall(hdCall);
    return call == nullptr ? notOnThisLine : query(*call);
}

LONG LineQueries::getCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus)
{
    return queryCall(hdCall, LINEERR_INVALCALLHANDLE, [&](TspCall& call) {
        return call.TSPI_lineGetCallStatus(hdCall, lpCallStatus);
    });
}

LONG LineQueries::getCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo)
{
    return queryCall(hdCall, LINEERR_INVALCALLHANDLE,
                     [&](TspCall& call) { return call.TSPI_lineGetCallInfo(hdCall, lpCallInfo); });
}

LONG LineQueries::getCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID)
{
    return queryCall(hdCall, LINEERR_OPERATIONFAILED, [&](TspCall& call) {
        return call.TSPI_lineGetCallAddressID(hdCall, lpdwAddressID);
    });
}
