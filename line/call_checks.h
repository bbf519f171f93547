// The checks a call-control request makes on TAPI's arguments before
// anything changes: call parameters against the line's capabilities, the
// choice of address, dial strings, and the destination text handed to the
// link.
#pragma once

#include <cstddef>
#include <vector>

#include "link/tsp_device.h"
#include "tapi/tapi_types.h"

// Characters a destination may take in the ANSI code page, terminator
// included; the link's commands have no room for more.
inline constexpr std::size_t kDestinationBufferSize = 128;

// Checks lpCallParams (may be null) against the line's capabilities. First
// writes the defaults into the caller's structure (bearer mode, maximum rate,
// media mode when 0) and brings the dial parameters within the line's limits;
// accepted parameters have their maximum rate lowered to the line's. 0, or
// LINEERR_INVALBEARERMODE, LINEERR_INVALRATE, LINEERR_INVALMEDIAMODE,
// LINEERR_INVALADDRESSMODE.
LONG validateCallParams(LINECALLPARAMS* lpCallParams, const LINEDEVCAPS& caps);

// Each dial parameter: 0 becomes the line's default, values outside the
// line's minimum and maximum become that limit.
void clampDialParams(LINEDIALPARAMS& dialParams, const LINEDEVCAPS& caps);

// The address a request's call belongs to. phoneNumbers lists the numbers of
// the line's addresses in address-ID order. False when the originating
// address cannot be read (outside the caller's structure) or converted.
bool addressIDFromCallParams(const LINECALLPARAMS* lpCallParams,
                             const std::vector<const char*>& phoneNumbers, DWORD& addressID);

// The telephone's rule for dial strings: none or empty passes; a trailing
// ';' is LINEERR_INVALADDRESS; then the first '?' gives LINEERR_DIALPROMPT and
// the first '$' LINEERR_DIALBILLING, whichever comes first.
LONG validateAtPhoneDialString(LPCWSTR destination);

// Converts a destination to ANSI for the link; none becomes the empty text.
// LINEERR_INVALADDRESS when it needs more than 127 bytes or does not convert.
LONG destinationToAnsi(LPCWSTR destination, char (&ansi)[kDestinationBufferSize]);

// The line's answer for a link operation that did not send its command:
// LINEERR_OPERATIONUNAVAIL where the link lacks the operation, otherwise
// LINEERR_OPERATIONFAILED.
inline LONG lineErrorForLink(LONG linkResult)
{
    if (linkResult == PHONEERR_OPERATIONUNAVAIL)
        return LINEERR_OPERATIONUNAVAIL;
    // The link has as many commands queued as it takes: the request is
    // refused at once rather than delaying the ones already queued.
    if (linkResult == TspDevice::kQueueFull)
        return LINEERR_RESOURCEUNAVAIL;
    return LINEERR_OPERATIONFAILED;
}
