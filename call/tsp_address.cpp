/*
 * Answers TAPI's two address queries and keeps the calls of the address. The constructor prepares
 * a capabilities and a status template; a query checks its arguments, then fills the caller's
 * structure from the template, adding the number or the current call counts. Calls enter through
 * addCall and leave through removeCall, and in between the map owns them while others work with
 * plain pointers. The counts are not stored but taken afresh from the registered calls, so a call
 * may change state without telling the address.
 */
#include "call/tsp_address.h"

#include <cstddef>
#include <cstring>

#include "tapi/tapi_struct.h"

namespace {

// UTF-16 units the converted number may take, terminator included.
constexpr int kMaxNumberUnits = 80;

constexpr DWORD kAllCallStates = 0xFFFF;
constexpr DWORD kAllDialToneModes = LINEDIALTONEMODE_NORMAL | LINEDIALTONEMODE_SPECIAL |
                                    LINEDIALTONEMODE_INTERNAL | LINEDIALTONEMODE_EXTERNAL |
                                    LINEDIALTONEMODE_UNKNOWN | LINEDIALTONEMODE_UNAVAIL;
constexpr DWORD kAllBusyModes =
    LINEBUSYMODE_STATION | LINEBUSYMODE_TRUNK | LINEBUSYMODE_UNKNOWN | LINEBUSYMODE_UNAVAIL;
constexpr DWORD kAllSpecialInfo = LINESPECIALINFO_NOCIRCUIT | LINESPECIALINFO_CUSTIRREG |
                                  LINESPECIALINFO_REORDER | LINESPECIALINFO_UNKNOWN |
                                  LINESPECIALINFO_UNAVAIL;
constexpr DWORD kPartyIDFlags = LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS;

constexpr DWORD kAddressStates = LINEADDRESSSTATE_INUSEZERO | LINEADDRESSSTATE_INUSEONE |
                                 LINEADDRESSSTATE_NUMCALLS | LINEADDRESSSTATE_CAPSCHANGE;
constexpr DWORD kCallInfoStates = LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLEDID |
                                  LINECALLINFOSTATE_CONNECTEDID | LINECALLINFOSTATE_REDIRECTIONID |
                                  LINECALLINFOSTATE_REDIRECTINGID | LINECALLINFOSTATE_CHARGINGINFO;
constexpr DWORD kDisconnectModes =
    LINEDISCONNECTMODE_NORMAL | LINEDISCONNECTMODE_UNKNOWN | LINEDISCONNECTMODE_REJECT |
    LINEDISCONNECTMODE_PICKUP | LINEDISCONNECTMODE_FORWARDED | LINEDISCONNECTMODE_BUSY |
    LINEDISCONNECTMODE_NOANSWER | LINEDISCONNECTMODE_BADADDRESS | LINEDISCONNECTMODE_CONGESTION |
    LINEDISCONNECTMODE_INCOMPATIBLE | LINEDISCONNECTMODE_UNAVAIL | LINEDISCONNECTMODE_NODIALTONE;
constexpr DWORD kAddrCapFlags = LINEADDRCAPFLAGS_DIALED | LINEADDRCAPFLAGS_AUTORECONNECT |
                                LINEADDRCAPFLAGS_TRANSFERHELD | LINEADDRCAPFLAGS_TRANSFERMAKE |
                                LINEADDRCAPFLAGS_PARTIALDIAL;
constexpr DWORD kCallFeatures =
    LINECALLFEATURE_ACCEPT | LINECALLFEATURE_ADDTOCONF | LINECALLFEATURE_ANSWER |
    LINECALLFEATURE_BLINDTRANSFER | LINECALLFEATURE_COMPLETECALL | LINECALLFEATURE_COMPLETETRANSF |
    LINECALLFEATURE_DIAL | LINECALLFEATURE_DROP | LINECALLFEATURE_HOLD |
    LINECALLFEATURE_PREPAREADDCONF | LINECALLFEATURE_REDIRECT | LINECALLFEATURE_REMOVEFROMCONF |
    LINECALLFEATURE_SENDUSERUSER | LINECALLFEATURE_SETUPCONF | LINECALLFEATURE_SETUPTRANSFER |
    LINECALLFEATURE_SWAPHOLD | LINECALLFEATURE_UNHOLD;
constexpr DWORD kTransferModes = LINETRANSFERMODE_TRANSFER | LINETRANSFERMODE_CONFERENCE;
constexpr DWORD kCallCompletionConds = LINECALLCOMPLCOND_BUSY | LINECALLCOMPLCOND_NOANSWER;
constexpr DWORD kCallCompletionModes = LINECALLCOMPLMODE_CAMPON | LINECALLCOMPLMODE_CALLBACK |
                                       LINECALLCOMPLMODE_INTRUDE | LINECALLCOMPLMODE_MESSAGE;
constexpr DWORD kAddressFeatures =
    LINEADDRFEATURE_FORWARD | LINEADDRFEATURE_MAKECALL | LINEADDRFEATURE_SETUPCONF;

// These checks tie each mask to its numeric value, so an added or dropped flag stops the build
// until the number is changed too. The six dial tone bits 0x1 to 0x20, for instance, add up to
// 0x3F.
static_assert(kAllDialToneModes == 0x3F && kAllBusyModes == 0xF && kAllSpecialInfo == 0x1F);
static_assert(kPartyIDFlags == 0xC);
static_assert(kAddressStates == 0x12C);
static_assert(kCallInfoStates == 0x010F8000);
static_assert(kDisconnectModes == 0x1EFF);
static_assert(kAddrCapFlags == 0x13420);
static_assert(kCallFeatures == 0x0F1708FF);
static_assert(kTransferModes == 0x3 && kCallCompletionConds == 0x3 && kCallCompletionModes == 0xF);
static_assert(kAddressFeatures == 0x23);

// The capabilities of a generic address; every field not named stays 0.
void setGenericCapabilities(LINEADDRESSCAPS& caps)
{
    caps.dwAddressSharing = LINEADDRESSSHARING_PRIVATE;
    caps.dwAddressStates = kAddressStates;
    caps.dwCallInfoStates = kCallInfoStates;
    caps.dwCallerIDFlags = kPartyIDFlags;
    caps.dwCalledIDFlags = kPartyIDFlags;
    caps.dwConnectedIDFlags = kPartyIDFlags;
    caps.dwRedirectionIDFlags = kPartyIDFlags;
    caps.dwRedirectingIDFlags = kPartyIDFlags;
    caps.dwCallStates = kAllCallStates;
    caps.dwDialToneModes = kAllDialToneModes;
    caps.dwBusyModes = kAllBusyModes;
    caps.dwSpecialInfo = kAllSpecialInfo;
    caps.dwDisconnectModes = kDisconnectModes;
    caps.dwMaxNumActiveCalls = 1;
    caps.dwMaxNumOnHoldCalls = 1;
    caps.dwMaxNumOnHoldPendingCalls = 1;
    caps.dwMaxNumConference = 8;
    caps.dwMaxNumTransConf = 8;
    caps.dwAddrCapFlags = kAddrCapFlags;
    caps.dwCallFeatures = kCallFeatures;
    caps.dwRemoveFromConfCaps = LINEREMOVEFROMCONF_NONE;
    caps.dwTransferModes = kTransferModes;
    caps.dwMaxCallCompletions = 1;
    caps.dwCallCompletionConds = kCallCompletionConds;
    caps.dwCallCompletionModes = kCallCompletionModes;
    caps.dwAddressFeatures = kAddressFeatures;
}

bool isHeldState(DWORD state)
{
    return state == LINECALLSTATE_ONHOLD || state == LINECALLSTATE_ONHOLDPENDTRANSFER ||
           state == LINECALLSTATE_ONHOLDPENDCONF;
}

}  // namespace

TspAddress::TspAddress(const char* phoneNumber)
{
    // The structure has no initialiser of its own, so it is zeroed before any field is set; a
    // field left out here is then reported as 0, not as leftover memory.
    std::memset(&status_, 0, sizeof status_);
    status_.dwTotalSize = kAddressStatusSize;
    status_.dwUsedSize = kAddressStatusSize;
    status_.dwAddressFeatures = LINEADDRFEATURE_MAKECALL;

    // setGenericCapabilities writes only the fields it names and relies on this zeroing for the
    // rest, so it has to run afterwards.
    std::memset(&caps_, 0, sizeof caps_);
    caps_.dwTotalSize = kAddressCapsSize;
    caps_.dwUsedSize = kAddressCapsSize;
    setGenericCapabilities(caps_);

    phoneNumber_.set(phoneNumber);
}

// Destroying calls_ destroys the calls still registered, so pointers got from findCall or calls
// must not be used beyond this point.
TspAddress::~TspAddress() = default;

LONG TspAddress::TSPI_lineGetAddressCaps(DWORD /*dwDeviceID*/, DWORD dwAddressID,
                                         DWORD /*dwTSPIVersion*/, DWORD /*dwExtVersion*/,
                                         LINEADDRESSCAPS* lpAddressCaps)
{
    if (lpAddressCaps == nullptr)
        return LINEERR_OPERATIONFAILED;
    if (dwAddressID != addressID_)
        return LINEERR_INVALADDRESSID;
    TapiStruct fill(lpAddressCaps, &caps_, kAddressCapsSize);
    // The number is kept outside caps_, whose 228 bytes are the fixed part alone, and is added
    // anew for each query; a number changed by setPhoneNumber therefore shows in the next answer.
    fill.appendText(offsetof(LINEADDRESSCAPS, dwAddressSize), phoneNumber_.c_str(),
                    kMaxNumberUnits);
    return 0;
}

LONG TspAddress::TSPI_lineGetAddressStatus(HDRVLINE /*hdLine*/, DWORD dwAddressID,
                                           LINEADDRESSSTATUS* lpAddressStatus)
{
    if (lpAddressStatus == nullptr)
        return LINEERR_OPERATIONFAILED;
    if (dwAddressID != addressID_)
        return LINEERR_INVALADDRESSID;
    // The counts go into this query's own copy of the template, so that
    // queries never write to the address.
    LINEADDRESSSTATUS status = status_;
    status.dwNumActiveCalls = countActiveCalls();
    status.dwNumOnHoldCalls = countOnHoldCalls();
    status.dwNumOnHoldPendCalls = countOnHoldPendingCalls();
    TapiStruct fill(lpAddressStatus, &status, kAddressStatusSize);
    return 0;
}

LONG TspAddress::addCall(std::unique_ptr<TspCall> call)
{
    if (!call)
        return LINEERR_OPERATIONFAILED;
    call->setAddressID(addressID_);
    const HDRVCALL key = call->hdCall();
    // Handle 0 stands for no handle and cannot serve as a key; the parameter still owns the call
    // and destroys it on return.
    if (key == HDRVCALL{})
        return LINEERR_OPERATIONFAILED;
    // One lookup both detects a taken handle and makes the slot. The call stays with the parameter
    // until the slot is known to be new, so a duplicate is still in hand for the comparison below.
    // The counting methods dereference every entry, so the empty slot must be filled before this
    // method returns.
    auto [it, inserted] = calls_.try_emplace(key, nullptr);
    if (!inserted) {
        // The call offered a second time must not be destroyed under the
        // registry's feet: the registry keeps its call either way.
        if (it->second.get() == call.get())
            (void)call.release();
        return LINEERR_OPERATIONFAILED;
    }
    it->second = std::move(call);
    return 0;
}

LONG TspAddress::removeCall(TspCall* call)
{
    if (call == nullptr || calls_.empty() || call->hdCall() == HDRVCALL{})
        return LINEERR_OPERATIONFAILED;
    // The search uses the call's present handle: a call whose handle was changed by setHdCall
    // while registered is not found under its old key and stays in the map.
    const auto it = calls_.find(call->hdCall());
    // Only this very call is destroyed, never another one that happens to be
    // registered under the same handle.
    if (it != calls_.end() && it->second.get() == call)
        calls_.erase(it);
    return 0;
}

TspCall* TspAddress::findCall(HDRVCALL hdCall) const
{
    const auto it = calls_.find(hdCall);
    return it != calls_.end() ? it->second.get() : nullptr;
}

std::vector<TspCall*> TspAddress::calls() const
{
    // A snapshot: callers may remove calls while walking it, which would upset a walk over calls_
    // itself, but the pointer of a removed call is then dead.
    std::vector<TspCall*> result;
    result.reserve(calls_.size());
    for (const auto& entry : calls_)
        result.push_back(entry.second.get());
    return result;
}

// Hands each call's state to pred and counts the matches. The template is defined here and not in
// the header, so it can be used only in this source file.
template <class Pred>
DWORD TspAddress::countCalls(Pred pred) const
{
    DWORD n = 0;
    for (const auto& entry : calls_) {
        if (pred(entry.second->callState()))
            ++n;
    }
    return n;
}

bool TspAddress::hasCallInState(DWORD state) const
{
    return countCalls([state](DWORD s) { return s == state; }) != 0;
}

DWORD TspAddress::callStatesPresent() const
{
    DWORD states = 0;
    for (const auto& entry : calls_) {
        // LINECALLSTATE values are single bits 0x1 ... 0x8000.
        const DWORD state = entry.second->callState();
        // state & (state - 1) clears the lowest set bit, so it is 0 for a single bit: 0x100 & 0xFF
        // is 0, but 0x300 & 0x2FF leaves 0x200. Zero, combined and higher values are skipped, so
        // they cannot show up in the OR as states no call is in.
        if (state != 0 && (state & (state - 1)) == 0 && state <= LINECALLSTATE_UNKNOWN)
            states |= state;
    }
    return states;
}

DWORD TspAddress::countCallsInUse() const
{
    return countCalls([](DWORD s) { return s != LINECALLSTATE_IDLE; });
}

DWORD TspAddress::countActiveCalls() const
{
    // In-use calls split without overlap into active, on hold and on hold pending: with one call
    // connected, one ONHOLD, one ONHOLDPENDCONF and one IDLE, three are in use and each of the
    // other counts is 1.
    return countCalls([](DWORD s) { return s != LINECALLSTATE_IDLE && !isHeldState(s); });
}

DWORD TspAddress::countOnHoldCalls() const
{
    return countCalls([](DWORD s) { return s == LINECALLSTATE_ONHOLD; });
}

DWORD TspAddress::countOnHoldPendingCalls() const
{
    return countCalls([](DWORD s) {
        return s == LINECALLSTATE_ONHOLDPENDTRANSFER || s == LINECALLSTATE_ONHOLDPENDCONF;
    });
}
