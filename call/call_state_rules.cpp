/*
 * Works out what a telephone event does to a call by searching constant tables: one gives the next
 * state, two others the mode reported with a state. Each search runs from the top and the first
 * matching row answers. The mode is looked up with the state the call has at that moment, so the
 * new state must be stored in the call before updateCallStateMode runs. Nothing here changes the
 * call's state; the lookup only returns it.
 */
#include "call/call_state_rules.h"

#include "call/call_state_names.h"

#include <cstddef>

namespace {

using K = PhoneEventKind;

// A run of event kinds, both ends included.
struct KindRange {
    K first;
    K last;
};

// Makes a single kind a run of length one, so that single kinds and runs fit the same table column
// and need one comparison.
constexpr KindRange only(K kind)
{
    return {kind, kind};
}
// These runs rely on the enumerators being consecutive. A kind inserted between two ends joins the
// run unnoticed, and one added after the last end is left out.
constexpr KindRange kBusy{K::BusyStation, K::BusyUnavail};                         // 11 to 14
constexpr KindRange kDialtone{K::DialtoneNormal, K::DialtoneUnavail};              // 15 to 20
constexpr KindRange kDisconnected{K::DisconnectedNormal, K::DisconnectedUnavail};  // 26 to 37

using namespace call_state_names;

// ---- transition table --------------------------------------------------
// Present state, event kinds, new state. A pair not listed keeps the state.
// IDLE and SPECIALINFO have no rows: such a call keeps its state.
struct Transition {
    DWORD from;
    KindRange kinds;
    DWORD to;
};

// IDLE is reached only from UNKNOWN and DISCONNECTED, so an Idle event on a connected call changes
// nothing until a disconnect has been seen. Every other state with rows can fall back to UNKNOWN,
// from which the next event can lead to any state that has rows, or to IDLE.
constexpr Transition kTransitions[] = {
    {UNKNOWN, only(K::Idle), IDLE},
    {UNKNOWN, kBusy, BUSY},
    {UNKNOWN, kDialtone, DIALTONE},
    {UNKNOWN, kDisconnected, DISCONNECTED},
    {UNKNOWN, only(K::Dialing), DIALING},
    {UNKNOWN, only(K::Proceeding), PROCEEDING},
    {UNKNOWN, only(K::Ringback), RINGBACK},
    {UNKNOWN, only(K::OnHold), ONHOLD},
    {UNKNOWN, only(K::OnHoldPendTransfer), ONHOLDPENDTRANSFER},
    {UNKNOWN, only(K::OnHoldPendConference), ONHOLDPENDCONF},
    {UNKNOWN, only(K::Accepted), ACCEPTED},
    {UNKNOWN, only(K::Conferenced), CONFERENCED},
    {UNKNOWN, only(K::Connected), CONNECTED},
    {UNKNOWN, only(K::Offering), OFFERING},

    {OFFERING, only(K::Unknown), UNKNOWN},
    {OFFERING, kDisconnected, DISCONNECTED},
    {OFFERING, only(K::Accepted), ACCEPTED},
    {OFFERING, only(K::Connected), CONNECTED},

    {ACCEPTED, only(K::Unknown), UNKNOWN},
    {ACCEPTED, kDisconnected, DISCONNECTED},
    {ACCEPTED, only(K::Connected), CONNECTED},

    {DIALTONE, only(K::Unknown), UNKNOWN},
    {DIALTONE, kDisconnected, DISCONNECTED},
    {DIALTONE, only(K::Dialing), DIALING},

    {DIALING, only(K::Unknown), UNKNOWN},
    {DIALING, kBusy, BUSY},
    {DIALING, kDisconnected, DISCONNECTED},
    {DIALING, only(K::Proceeding), PROCEEDING},

    {PROCEEDING, only(K::Unknown), UNKNOWN},
    {PROCEEDING, kBusy, BUSY},
    {PROCEEDING, kDisconnected, DISCONNECTED},
    {PROCEEDING, only(K::Ringback), RINGBACK},
    {PROCEEDING, only(K::Conferenced), CONFERENCED},

    {RINGBACK, only(K::Unknown), UNKNOWN},
    {RINGBACK, kDisconnected, DISCONNECTED},
    {RINGBACK, only(K::Conferenced), CONFERENCED},
    {RINGBACK, only(K::Connected), CONNECTED},

    {BUSY, only(K::Unknown), UNKNOWN},
    {BUSY, kDisconnected, DISCONNECTED},
    {BUSY, only(K::Ringback), RINGBACK},
    {BUSY, only(K::Connected), CONNECTED},

    {CONNECTED, only(K::Unknown), UNKNOWN},
    {CONNECTED, kDisconnected, DISCONNECTED},
    {CONNECTED, only(K::OnHold), ONHOLD},
    {CONNECTED, only(K::OnHoldPendTransfer), ONHOLDPENDTRANSFER},
    {CONNECTED, only(K::OnHoldPendConference), ONHOLDPENDCONF},
    {CONNECTED, only(K::Conferenced), CONFERENCED},

    {ONHOLD, only(K::Unknown), UNKNOWN},
    {ONHOLD, kDisconnected, DISCONNECTED},
    {ONHOLD, only(K::Connected), CONNECTED},

    {CONFERENCED, only(K::Unknown), UNKNOWN},
    {CONFERENCED, kDisconnected, DISCONNECTED},
    {CONFERENCED, only(K::Connected), CONNECTED},

    {ONHOLDPENDCONF, only(K::Unknown), UNKNOWN},
    {ONHOLDPENDCONF, kDisconnected, DISCONNECTED},
    {ONHOLDPENDCONF, only(K::Conferenced), CONFERENCED},
    {ONHOLDPENDCONF, only(K::Connected), CONNECTED},

    {ONHOLDPENDTRANSFER, only(K::Unknown), UNKNOWN},
    {ONHOLDPENDTRANSFER, kDisconnected, DISCONNECTED},
    {ONHOLDPENDTRANSFER, only(K::Conferenced), CONFERENCED},
    {ONHOLDPENDTRANSFER, only(K::Connected), CONNECTED},

    {DISCONNECTED, only(K::Unknown), UNKNOWN},
    {DISCONNECTED, only(K::Idle), IDLE},
};

// ---- state-mode table --------------------------------------------------
// Call state, event kind, dwCallStateMode; a state listed in kModeDefaults
// reports its default for every other kind, every other state reports 0.
struct ModeRule {
    DWORD state;
    K kind;
    DWORD mode;
};

// The Unavail kinds have no rows here, because the defaults below already give their mode. The
// state is part of the key, so a busy kind yields a busy mode only if the call is in BUSY.
constexpr ModeRule kModes[] = {
    {DIALTONE, K::DialtoneNormal, LINEDIALTONEMODE_NORMAL},
    {DIALTONE, K::DialtoneSpecial, LINEDIALTONEMODE_SPECIAL},
    {DIALTONE, K::DialtoneInternal, LINEDIALTONEMODE_INTERNAL},
    {DIALTONE, K::DialtoneExternal, LINEDIALTONEMODE_EXTERNAL},
    {DIALTONE, K::DialtoneUnknown, LINEDIALTONEMODE_UNKNOWN},

    {BUSY, K::BusyStation, LINEBUSYMODE_STATION},
    {BUSY, K::BusyTrunk, LINEBUSYMODE_TRUNK},
    {BUSY, K::BusyUnknown, LINEBUSYMODE_UNKNOWN},

    {SPECIALINFO, K::SpecialInfoNoCircuit, LINESPECIALINFO_NOCIRCUIT},
    {SPECIALINFO, K::SpecialInfoCustIrreg, LINESPECIALINFO_CUSTIRREG},
    {SPECIALINFO, K::SpecialInfoReorder, LINESPECIALINFO_REORDER},
    {SPECIALINFO, K::SpecialInfoUnknown, LINESPECIALINFO_UNKNOWN},

    {DISCONNECTED, K::DisconnectedNormal, LINEDISCONNECTMODE_NORMAL},
    {DISCONNECTED, K::DisconnectedReject, LINEDISCONNECTMODE_REJECT},
    {DISCONNECTED, K::DisconnectedPickup, LINEDISCONNECTMODE_PICKUP},
    {DISCONNECTED, K::DisconnectedForwarded, LINEDISCONNECTMODE_FORWARDED},
    {DISCONNECTED, K::DisconnectedBusy, LINEDISCONNECTMODE_BUSY},
    {DISCONNECTED, K::DisconnectedNoAnswer, LINEDISCONNECTMODE_NOANSWER},
    {DISCONNECTED, K::DisconnectedBadAddress, LINEDISCONNECTMODE_BADADDRESS},
    {DISCONNECTED, K::DisconnectedUnreachable, LINEDISCONNECTMODE_UNREACHABLE},
    {DISCONNECTED, K::DisconnectedCongestion, LINEDISCONNECTMODE_CONGESTION},
    {DISCONNECTED, K::DisconnectedIncompatible, LINEDISCONNECTMODE_INCOMPATIBLE},
    {DISCONNECTED, K::DisconnectedUnknown, LINEDISCONNECTMODE_UNKNOWN},
};

struct ModeDefault {
    DWORD state;
    DWORD otherwise;
};

// Also answers for events that have nothing to do with the state: a call in BUSY that receives
// Dialing stays there and reports LINEBUSYMODE_UNAVAIL.
constexpr ModeDefault kModeDefaults[] = {
    {DIALTONE, LINEDIALTONEMODE_UNAVAIL},
    {BUSY, LINEBUSYMODE_UNAVAIL},
    {SPECIALINFO, LINESPECIALINFO_UNAVAIL},
    {DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL},
};

}  // namespace

// For DIALING and BusyTrunk the kBusy row matches and BUSY is returned. An empty result tells the
// caller to keep the state; it is not an error.
std::optional<DWORD> callStateAfter(DWORD state, PhoneEventKind kind)
{
    for (const Transition& t : kTransitions) {
        if (t.from == state && kindInRange(kind, t.kinds.first, t.kinds.last))
            return t.to;
    }
    return std::nullopt;
}

// Exact pairs are tried before the defaults; the other way round, the default would hide every
// specific mode. BUSY with BusyTrunk gives LINEBUSYMODE_TRUNK.
DWORD callStateModeFor(DWORD state, PhoneEventKind kind)
{
    for (const ModeRule& rule : kModes) {
        if (rule.state == state && rule.kind == kind)
            return rule.mode;
    }
    for (const ModeDefault& d : kModeDefaults) {
        if (d.state == state)
            return d.otherwise;
    }
    // States without modes, such as CONNECTED, end here.
    return 0;
}

// Reads the state from the call, so it must follow the state change: run earlier, a DIALING call
// that receives BusyTrunk would get 0 and not the trunk mode.
void updateCallStateMode(TspCall& call, PhoneEventKind kind)
{
    // Written on every event, even when the result is 0, so the mode of a former state does not
    // linger: a call going from DISCONNECTED to IDLE loses its disconnect mode.
    call.setCallStateMode(callStateModeFor(call.callState(), kind));
}
