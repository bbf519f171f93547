/*
 * Maps cause codes and line call states to PhoneEventKind values by searching constant tables, and
 * classifies a version text by string order, with no mutable state shared between calls.
 */
#include "link/message_tables.h"

#include <cstring>

namespace {

struct CauseRow {
    const char* cause;
    PhoneEventKind kind;
};

// Compared in this order.
constexpr CauseRow kCauses[] = {
    {"3B", PhoneEventKind::DisconnectedBusy},
    {"0F", PhoneEventKind::DisconnectedNormal},
    {"3E", PhoneEventKind::DisconnectedReject},
    {"0A", PhoneEventKind::DisconnectedCongestion},
};

struct RefreshRow {
    std::uint32_t callState;
    PhoneEventKind kind;
};

// A call state alone carries no cause, so a disconnected call refreshes as DisconnectedNormal even
// if it ended as busy.
constexpr RefreshRow kRefresh[] = {
    {LINECALLSTATE_IDLE, PhoneEventKind::Idle},
    {LINECALLSTATE_OFFERING, PhoneEventKind::Offering},
    {LINECALLSTATE_ACCEPTED, PhoneEventKind::Accepted},
    {LINECALLSTATE_DIALTONE, PhoneEventKind::DialtoneNormal},
    {LINECALLSTATE_DIALING, PhoneEventKind::Dialing},
    {LINECALLSTATE_RINGBACK, PhoneEventKind::Ringback},
    {LINECALLSTATE_BUSY, PhoneEventKind::BusyUnknown},
    {LINECALLSTATE_CONNECTED, PhoneEventKind::Connected},
    {LINECALLSTATE_PROCEEDING, PhoneEventKind::Proceeding},
    {LINECALLSTATE_ONHOLD, PhoneEventKind::OnHold},
    {LINECALLSTATE_CONFERENCED, PhoneEventKind::Conferenced},
    {LINECALLSTATE_ONHOLDPENDCONF, PhoneEventKind::OnHoldPendConference},
    {LINECALLSTATE_ONHOLDPENDTRANSFER, PhoneEventKind::OnHoldPendTransfer},
    {LINECALLSTATE_DISCONNECTED, PhoneEventKind::DisconnectedNormal},
    {LINECALLSTATE_UNKNOWN, PhoneEventKind::Unknown},
};

}  // namespace

PhoneEventKind causeKind(const char* message)
{
    // The length test keeps message + 4 and message + 7 inside the string, at worst on its
    // terminator. "REL CAU3B" passes and leaves "3B" to look up, hence DisconnectedBusy.
    if (std::strlen(message) < 7 || std::strncmp(message + 4, "CAU", 3) != 0)
        return PhoneEventKind::DisconnectedUnavail;
    for (const CauseRow& row : kCauses) {
        if (std::strncmp(message + 7, row.cause, 2) == 0)
            return row.kind;
    }
    // "CAU" was there, but its code is absent, cut to one character or not in the table.
    return PhoneEventKind::DisconnectedUnknown;
}

PhoneEventKind refreshKind(std::uint32_t lineCallState)
{
    for (const RefreshRow& row : kRefresh) {
        // Equality, not a mask: a value with two state bits set yields Unknown.
        if (row.callState == lineCallState)
            return row.kind;
    }
    return PhoneEventKind::Unknown;
}

// strcmp compares bytes as unsigned values; a prefix sorts first.
bool firmwareLacksConference(const char* phoneVersion)
{
    // Both bounds are excluded: "3.01" gives true, "3.0" and "3.50" give false.
    return std::strcmp(phoneVersion, "3.0") > 0 && std::strcmp(phoneVersion, "3.5") < 0;
}
