// TspLine's answers to TAPI's questions about the line and its addresses,
// and the settings for its messages and media modes.
#include <cstddef>
#include <cstring>

#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "line/tsp_line.h"
#include "port/tsp_connection.h"
#include "link/tsp_device.h"
#include "tapi/codepage.h"
#include "tapi/tapi_struct.h"

namespace {

constexpr DWORD kDevCapsSize = sizeof(LINEDEVCAPS);
constexpr DWORD kDevStatusSize = sizeof(LINEDEVSTATUS);
constexpr DWORD kVarStringSize = sizeof(VARSTRING);
constexpr DWORD kMaxLineStates = 0x01FFFFFF;
constexpr DWORD kMaxAddressStates = 0x1FF;

// Whether the zero-terminated UTF-16 text is exactly the ASCII name.
bool isDeviceClass(LPCWSTR text, const char* name)
{
    if (text == nullptr)
        return false;
    std::size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (text[i] != static_cast<WCHAR>(static_cast<unsigned char>(name[i])))
            return false;
    }
    return text[i] == 0;
}

// Fills a VARSTRING with one string of the given format, or only its sizes
// when the caller's structure is too small for it.
LONG fillVarString(LPVARSTRING target, DWORD format, const void* data, DWORD size)
{
    if (target->dwTotalSize < TapiStruct::kHeaderSize)
        return LINEERR_STRUCTURETOOSMALL;
    const DWORD needed = kVarStringSize + size;
    target->dwNeededSize = needed;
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
        constexpr int kUnits = static_cast<int>(TspLine::kTextFieldSize);
        const int count = ansi[0] == '\0' ? 0 : codepage::ansiToWide(ansi, -1, units, kUnits);
        bytes = count > 1 ? static_cast<DWORD>(count) * sizeof(WCHAR) : 0;
    }
    WCHAR units[TspLine::kTextFieldSize];
    DWORD bytes;
};

}  // namespace

LONG TspLine::TSPI_lineGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD,
                                  LPLINEDEVCAPS lpLineDevCaps)
{
    if (dwTSPIVersion != kTspiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    std::lock_guard<std::mutex> lock(mutex_);
    if (dwDeviceID != deviceID_ || lpLineDevCaps == nullptr)
        return LINEERR_OPERATIONFAILED;
    const DWORD total = lpLineDevCaps->dwTotalSize;
    if (total < TapiStruct::kHeaderSize)
        return LINEERR_STRUCTURETOOSMALL;
    const WideText info(providerInfo_.c_str());
    const WideText name(lineName_.c_str());
    DWORD used = TapiStruct::kHeaderSize;
    if (total >= kDevCapsSize) {
        std::memcpy(lpLineDevCaps, &devCaps_, kDevCapsSize);
        lpLineDevCaps->dwTotalSize = total;
        used = kDevCapsSize;
        // Each text goes in when it fits after what is used so far, on its
        // own: a short line name still fits where the provider info did not.
        auto* bytes = reinterpret_cast<unsigned char*>(lpLineDevCaps);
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
    lpLineDevCaps->dwNeededSize = kDevCapsSize + info.bytes + name.bytes;
    return 0;
}

LONG TspLine::TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS lpLineDevStatus)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (hdLine != hdLine_)
        return LINEERR_INVALLINEHANDLE;
    if (lpLineDevStatus == nullptr)
        return LINEERR_OPERATIONFAILED;
    // The counts go into this query's own copy of the template, as the
    // address status does.
    LINEDEVSTATUS status = devStatus_;
    for (const auto& address : addresses_) {
        status.dwNumActiveCalls += address->countActiveCalls();
        status.dwNumOnHoldCalls += address->countOnHoldCalls();
        status.dwNumOnHoldPendCalls += address->countOnHoldPendingCalls();
    }
    TapiStruct fill(lpLineDevStatus, &status, kDevStatusSize);
    return 0;
}

LONG TspLine::TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD lpdwNumAddressIDs)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (hdLine != hdLine_)
        return LINEERR_INVALLINEHANDLE;
    if (lpdwNumAddressIDs == nullptr)
        return LINEERR_INVALPOINTER;
    *lpdwNumAddressIDs = static_cast<DWORD>(addresses_.size());
    return 0;
}

LONG TspLine::TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion,
                                      DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps)
{
    if (dwTSPIVersion != kTspiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    std::lock_guard<std::mutex> lock(mutex_);
    if (dwDeviceID != deviceID_)
        return LINEERR_OPERATIONFAILED;
    if (dwAddressID >= addresses_.size())
        return LINEERR_INVALADDRESSID;
    TspAddress* address = addressAt(dwAddressID);
    if (lpAddressCaps == nullptr || address == nullptr)
        return LINEERR_OPERATIONFAILED;
    return address->TSPI_lineGetAddressCaps(dwDeviceID, dwAddressID, dwTSPIVersion, dwExtVersion,
                                            lpAddressCaps);
}

LONG TspLine::TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID,
                                        LPLINEADDRESSSTATUS lpAddressStatus)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (hdLine != hdLine_)
        return LINEERR_INVALLINEHANDLE;
    if (dwAddressID >= addresses_.size())
        return LINEERR_INVALADDRESSID;
    TspAddress* address = addressAt(dwAddressID);
    if (lpAddressStatus == nullptr || address == nullptr)
        return LINEERR_OPERATIONFAILED;
    return address->TSPI_lineGetAddressStatus(hdLine, dwAddressID, lpAddressStatus);
}

LONG TspLine::TSPI_lineGetAddressID(HDRVLINE hdLine, LPDWORD lpdwAddressID, DWORD dwAddressMode,
                                    LPCWSTR lpsAddress, DWORD)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (hdLine != hdLine_)
        return LINEERR_INVALLINEHANDLE;
    if (lpsAddress == nullptr)
        return LINEERR_INVALADDRESS;
    if (dwAddressMode != LINEADDRESSMODE_DIALABLEADDR)
        return LINEERR_INVALADDRESSMODE;
    if (addresses_.empty())
        return LINEERR_INVALADDRESS;
    char number[kTextFieldSize];
    if (codepage::wideToAnsi(lpsAddress, -1, number, sizeof number) == 0)
        return LINEERR_OPERATIONFAILED;
    for (const auto& address : addresses_) {
        if (std::strcmp(number, address->phoneNumber()) == 0) {
            if (lpdwAddressID == nullptr)
                return LINEERR_INVALPOINTER;
            *lpdwAddressID = address->addressID();
            return 0;
        }
    }
    return LINEERR_INVALADDRESS;
}

LONG TspLine::TSPI_lineGetExtensionID(DWORD dwDeviceID, DWORD dwTSPIVersion,
                                      LPLINEEXTENSIONID lpExtensionID)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (dwTSPIVersion != kTspiVersion || dwDeviceID != deviceID_ || lpExtensionID == nullptr)
        return LINEERR_OPERATIONFAILED;
    *lpExtensionID = extensionID_;
    return 0;
}

LONG TspLine::TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates, DWORD dwAddressStates)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (hdLine != hdLine_)
        return LINEERR_INVALLINEHANDLE;
    if (dwLineStates > kMaxLineStates)
        return LINEERR_INVALLINESTATE;
    if (dwAddressStates > kMaxAddressStates)
        return LINEERR_INVALADDRESSSTATE;
    devCaps_.dwLineStates = dwLineStates;
    for (const auto& address : addresses_)
        address->setAddressStates(dwAddressStates);
    return 0;
}

LONG TspLine::TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (hdLine != hdLine_)
        return LINEERR_INVALLINEHANDLE;
    if ((dwMediaModes & (devCaps_.dwMediaModes | LINEMEDIAMODE_UNKNOWN)) == 0)
        return LINEERR_INVALMEDIAMODE;
    devCaps_.dwMediaModes = dwMediaModes;
    return 0;
}

LONG TspLine::TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD dwMediaModes,
                                                 LPLINECALLPARAMS const lpCallParams)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (hdLine != hdLine_)
        return LINEERR_INVALLINEHANDLE;
    if (dwMediaModes != devCaps_.dwMediaModes)
        return LINEERR_INVALMEDIAMODE;
    if (lpCallParams != nullptr) {
        const bool unsupported = (lpCallParams->dwBearerMode & ~devCaps_.dwBearerModes) != 0 ||
                                 lpCallParams->dwMinRate > devCaps_.dwMaxRate ||
                                 (lpCallParams->dwMediaMode & ~devCaps_.dwMediaModes) != 0 ||
                                 (lpCallParams->dwCallParamFlags & ~LINECALLPARAMFLAGS_IDLE) != 0;
        if (unsupported)
            return LINEERR_OPERATIONFAILED;
    }
    return 0;
}

LONG TspLine::TSPI_lineGetID(HDRVLINE hdLine, DWORD, HDRVCALL hdCall, DWORD dwSelect,
                             LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass, HANDLE)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (dwSelect == LINECALLSELECT_LINE || dwSelect == LINECALLSELECT_ADDRESS) {
        if (hdLine != hdLine_)
            return LINEERR_INVALLINEHANDLE;
        if (dwSelect == LINECALLSELECT_ADDRESS)
            return LINEERR_NODEVICE;
        if (isDeviceClass(lpszDeviceClass, "tapi/line")) {
            if (lpDeviceID == nullptr)
                return LINEERR_INVALPOINTER;
            const DWORD id = deviceID_;
            return fillVarString(lpDeviceID, STRINGFORMAT_BINARY, &id, sizeof id);
        }
        if (isDeviceClass(lpszDeviceClass, "comm")) {
            TspConnection* connection = link_ ? link_->connection() : nullptr;
            const char* port = connection != nullptr ? connection->settings() : nullptr;
            if (port == nullptr || port[0] == '\0')
                return LINEERR_NODEVICE;
            if (lpDeviceID == nullptr)
                return LINEERR_INVALPOINTER;
            return fillVarString(lpDeviceID, STRINGFORMAT_ASCII, port,
                                 static_cast<DWORD>(std::strlen(port) + 1));
        }
        return LINEERR_NODEVICE;
    }
    if (dwSelect == LINECALLSELECT_CALL)
        return findCallLocked(hdCall) == nullptr ? LINEERR_INVALCALLHANDLE : LINEERR_NODEVICE;
    return 0;
}
