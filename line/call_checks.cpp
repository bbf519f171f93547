/*
 * Checks and normalises what a caller passes for a call before a call is created or a command
 * sent. The routines share no state and reach the caller's data through pointers and references,
 * and validateCallParams and clampDialParams write into it. createRequestCall runs
 * validateCallParams first, then addressIDFromCallParams, so the address is chosen from parameters
 * that have already passed. Destination text takes two steps: the dial string rule on the wide
 * text, then destinationToAnsi, whose refusal of '?' counts on the first step having run.
 */
#include "line/call_checks.h"

#include <cstring>

#include "tapi/codepage.h"

namespace {

constexpr std::size_t kPhoneNumberSize = 80;

// Zero means "not given" and returns the fallback without comparing it with the limits. With
// limits 50 and 200 and fallback 100, 0 gives 100, 20 gives 50, 500 gives 200 and 120 stays.
DWORD clampDialValue(DWORD value, DWORD minimum, DWORD maximum, DWORD fallback)
{
    if (value == 0)
        return fallback;
    if (value < minimum)
        return minimum;
    if (value > maximum)
        return maximum;
    return value;
}

// The originating address of the call parameters in ANSI. Only the bytes the
// caller's structure holds are read.
bool originatingAddress(const LINECALLPARAMS& params, char (&ansi)[kPhoneNumberSize])
{
    const DWORD offset = params.dwOrigAddressOffset;
    const DWORD size = params.dwOrigAddressSize;
    // The size is compared with what remains after the offset, because offset + size could wrap
    // around in 32 bits. With a total of 200 and an offset of 180, a size of 20 passes and 21 is
    // refused.
    if (offset > params.dwTotalSize || size > params.dwTotalSize - offset)
        return false;
    const auto* text = reinterpret_cast<const unsigned char*>(&params) + offset;
    // The text ends at its terminator or at the end of its block.
    WCHAR wide[kPhoneNumberSize];
    std::size_t units = 0;
    // An odd last byte is ignored: a size of 5 gives two units.
    while (units < size / sizeof(WCHAR)) {
        // Stops before wide overflows. Text that goes on past 80 units fails instead of being cut,
        // since a shortened number could match another address.
        if (units == kPhoneNumberSize)
            return false;
        WCHAR unit;
        // Copied bytewise because the caller's offset need not be aligned for a WCHAR.
        std::memcpy(&unit, text + units * sizeof(WCHAR), sizeof unit);
        if (unit == 0)
            break;
        wide[units++] = unit;
    }
    if (units == 0) {
        ansi[0] = '\0';
        return true;
    }
    // The length is passed explicitly, so the result has no terminator; one byte is held back for
    // the one added below.
    const int written = codepage::wideToAnsi(wide, static_cast<int>(units), ansi, sizeof ansi - 1);
    if (written <= 0)
        return false;
    ansi[written] = '\0';
    return true;
}

}  // namespace

void clampDialParams(LINEDIALPARAMS& dial, const LINEDEVCAPS& caps)
{
    dial.dwDialPause =
        clampDialValue(dial.dwDialPause, caps.MinDialParams.dwDialPause,
                       caps.MaxDialParams.dwDialPause, caps.DefaultDialParams.dwDialPause);
    dial.dwDialSpeed =
        clampDialValue(dial.dwDialSpeed, caps.MinDialParams.dwDialSpeed,
                       caps.MaxDialParams.dwDialSpeed, caps.DefaultDialParams.dwDialSpeed);
    dial.dwDigitDuration =
        clampDialValue(dial.dwDigitDuration, caps.MinDialParams.dwDigitDuration,
                       caps.MaxDialParams.dwDigitDuration, caps.DefaultDialParams.dwDigitDuration);
    dial.dwWaitForDialtone = clampDialValue(
        dial.dwWaitForDialtone, caps.MinDialParams.dwWaitForDialtone,
        caps.MaxDialParams.dwWaitForDialtone, caps.DefaultDialParams.dwWaitForDialtone);
}

LONG validateCallParams(LINECALLPARAMS* params, const LINEDEVCAPS& caps)
{
    // No parameters is a valid request: nothing is checked or filled in.
    if (params == nullptr)
        return 0;
    if (params->dwBearerMode == 0)
        params->dwBearerMode = LINEBEARERMODE_VOICE;
    if (params->dwMaxRate == 0)
        params->dwMaxRate = caps.dwMaxRate;
    if (params->dwMediaMode == 0)
        params->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    clampDialParams(params->DialParams, caps);

    // One bit in common with the line's modes is enough. The address mode gets no default above,
    // so 0 fails its test.
    const bool bearerOk = (params->dwBearerMode & caps.dwBearerModes) != 0;
    const bool minRateOk = params->dwMinRate <= caps.dwMaxRate;
    const bool mediaOk = (params->dwMediaMode & caps.dwMediaModes) != 0;
    const bool addressModeOk = (params->dwAddressMode & caps.dwAddressModes) != 0;
    if (bearerOk && minRateOk && mediaOk && addressModeOk) {
        // The minimum rate is already known to be within the line's maximum, so lowering the
        // maximum to that value cannot put it below the minimum.
        if (params->dwMaxRate > caps.dwMaxRate)
            params->dwMaxRate = caps.dwMaxRate;
        return 0;
    }
    // With several faults the first in this order is reported: bearer mode, rate, media mode,
    // address mode.
    if (!bearerOk)
        return LINEERR_INVALBEARERMODE;
    if (!minRateOk || params->dwMaxRate < params->dwMinRate)
        return LINEERR_INVALRATE;
    if (!mediaOk)
        return LINEERR_INVALMEDIAMODE;
    return LINEERR_INVALADDRESSMODE;
}

bool addressIDFromCallParams(const LINECALLPARAMS* params,
                             const std::vector<const char*>& phoneNumbers, DWORD& addressID)
{
    // Address 0 is the answer for absent parameters, for an address mode not handled here and for
    // a number that matches no address. Only an unreadable originating address gives false.
    addressID = 0;
    if (params == nullptr)
        return true;
    const DWORD mode = params->dwAddressMode;
    if (mode == 0 || (mode & LINEADDRESSMODE_ADDRESSID) != 0) {
        // The ID is passed on as given, without comparing it with the size of phoneNumbers.
        addressID = params->dwAddressID;
        return true;
    }
    if ((mode & LINEADDRESSMODE_DIALABLEADDR) == 0)
        return true;
    char origin[kPhoneNumberSize];
    if (!originatingAddress(*params, origin))
        return false;
    for (std::size_t i = 0; i < phoneNumbers.size(); ++i) {
        // The match is exact, character by character: "12" does not find "012". An address without
        // a number is skipped, as strcmp needs two strings.
        if (phoneNumbers[i] != nullptr && std::strcmp(phoneNumbers[i], origin) == 0) {
            addressID = static_cast<DWORD>(i);
            return true;
        }
    }
    return true;
}

LONG validateAtPhoneDialString(LPCWSTR destination)
{
    if (destination == nullptr || destination[0] == 0)
        return 0;
    std::size_t length = 0;
    while (destination[length] != 0)
        ++length;
    // The early return for empty text guarantees a length of at least 1, so this index is valid.
    // It runs before the scan: "1?;" is an invalid address, not a prompt.
    if (destination[length - 1] == u';')
        return LINEERR_INVALADDRESS;
    for (std::size_t i = 0; i < length; ++i) {
        if (destination[i] == u'?')
            return LINEERR_DIALPROMPT;
        if (destination[i] == u'$')
            return LINEERR_DIALBILLING;
    }
    return 0;
}

LONG destinationToAnsi(LPCWSTR destination, char (&ansi)[kDestinationBufferSize])
{
    ansi[0] = '\0';
    if (destination == nullptr)
        return 0;
    // The length -1 converts up to and including the terminator. On failure the buffer is emptied
    // again, so no partial number stays in it.
    if (codepage::wideToAnsi(destination, -1, ansi, sizeof ansi) == 0) {
        ansi[0] = '\0';
        return LINEERR_INVALADDRESS;
    }
    // The dial string's own '?' is refused before: one here stands for a
    // character the ANSI code page lacks, and the telephone would dial it.
    if (std::strchr(ansi, '?') != nullptr)
        return LINEERR_INVALADDRESS;
    return 0;
}
