/*
 * Describes to TAPI what an address of this telephone supports. The capability masks are built
 * from named TAPI flags, most are checked against fixed values at compile time, and the
 * constructor writes them into the capabilities that TspAddress holds.
 */
#include "call/at_phone_address.h"

namespace {

constexpr DWORD kCallInfoStates = LINECALLINFOSTATE_APPSPECIFIC | LINECALLINFOSTATE_CALLERID |
                                  LINECALLINFOSTATE_CALLEDID | LINECALLINFOSTATE_CONNECTEDID |
                                  LINECALLINFOSTATE_REDIRECTIONID |
                                  LINECALLINFOSTATE_REDIRECTINGID | LINECALLINFOSTATE_USERUSERINFO |
                                  LINECALLINFOSTATE_CHARGINGINFO;
// Every call state but SPECIALINFO and ONHOLD.
constexpr DWORD kCallStates = 0xFFFF & ~(LINECALLSTATE_SPECIALINFO | LINECALLSTATE_ONHOLD);
constexpr DWORD kDialToneModes =
    LINEDIALTONEMODE_NORMAL | LINEDIALTONEMODE_UNKNOWN | LINEDIALTONEMODE_UNAVAIL;
constexpr DWORD kDisconnectModes =
    LINEDISCONNECTMODE_NORMAL | LINEDISCONNECTMODE_UNKNOWN | LINEDISCONNECTMODE_REJECT |
    LINEDISCONNECTMODE_BUSY | LINEDISCONNECTMODE_NOANSWER | LINEDISCONNECTMODE_BADADDRESS |
    LINEDISCONNECTMODE_UNREACHABLE | LINEDISCONNECTMODE_CONGESTION | LINEDISCONNECTMODE_UNAVAIL;
constexpr DWORD kAddrCapFlags = LINEADDRCAPFLAGS_DIALED | LINEADDRCAPFLAGS_AUTORECONNECT |
                                LINEADDRCAPFLAGS_COMPLETIONID | LINEADDRCAPFLAGS_PARTIALDIAL |
                                LINEADDRCAPFLAGS_CONFDROP;
constexpr DWORD kCallFeatures =
    LINECALLFEATURE_ADDTOCONF | LINECALLFEATURE_ANSWER | LINECALLFEATURE_COMPLETETRANSF |
    LINECALLFEATURE_DIAL | LINECALLFEATURE_DROP | LINECALLFEATURE_PREPAREADDCONF |
    LINECALLFEATURE_REDIRECT | LINECALLFEATURE_SETUPTRANSFER | LINECALLFEATURE_SWAPHOLD;
constexpr DWORD kTransferModes = LINETRANSFERMODE_TRANSFER | LINETRANSFERMODE_CONFERENCE;

// These stop the build if an edit to a mask, or a different flag definition, changes the reported
// value. kTransferModes has no such check.
static_assert(kCallInfoStates == 0x012F8020);
// 0xFFFF without SPECIALINFO (0x80) and ONHOLD (0x400) leaves 0xFB7F.
static_assert(kCallStates == 0xFB7F);
// NORMAL 0x01, UNKNOWN 0x10 and UNAVAIL 0x20 add up to 0x31.
static_assert(kDialToneModes == 0x31);
static_assert(kDisconnectModes == 0xBE7);
static_assert(kAddrCapFlags == 0x210C20);
static_assert(kCallFeatures == 0x060300E6);

}  // namespace

AtPhoneAddress::AtPhoneAddress(const char* phoneNumber)
    : TspAddress(phoneNumber)
{
    // What this telephone can do, over the generic address's values.
    LINEADDRESSCAPS& caps = capabilities();
    // The base constructor has already run, and caps is a reference, so each assignment replaces
    // the generic value in place. Bits set there are not merged in: a flag to be kept must be in
    // the mask here. Fields not named below keep the generic value.
    caps.dwAddressStates = LINEADDRESSSTATE_NUMCALLS;
    caps.dwCallInfoStates = kCallInfoStates;
    caps.dwCallStates = kCallStates;
    caps.dwDialToneModes = kDialToneModes;
    caps.dwSpecialInfo = LINESPECIALINFO_UNAVAIL;
    caps.dwDisconnectModes = kDisconnectModes;
    // Limits the parties of a conference that grows out of a transfer, which
    // LINETRANSFERMODE_CONFERENCE in kTransferModes permits.
    caps.dwMaxNumTransConf = 8;
    caps.dwAddrCapFlags = kAddrCapFlags;
    caps.dwCallFeatures = kCallFeatures;
    caps.dwRemoveFromConfCaps = LINEREMOVEFROMCONF_NONE;
    caps.dwTransferModes = kTransferModes;
    caps.dwMaxCallCompletions = 1;
    caps.dwCallCompletionConds = 0;
    caps.dwCallCompletionModes = 0;
    caps.dwAddressFeatures = LINEADDRFEATURE_MAKECALL;
}

AtPhoneAddress::~AtPhoneAddress() = default;
