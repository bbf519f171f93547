// The transition and state-mode tables, checked for every (state, kind) pair
// against expectations written out independently of the tables' code.

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "call/at_phone_call.h"
#include "call/call_state_rules.h"

namespace {

// TAPI's call-state values, spelled out here so that the expectation does not
// share the constants with the code under test.
const std::map<std::string, DWORD> kStates = {
    {"IDLE", 0x1},
    {"OFFERING", 0x2},
    {"ACCEPTED", 0x4},
    {"DIALTONE", 0x8},
    {"DIALING", 0x10},
    {"RINGBACK", 0x20},
    {"BUSY", 0x40},
    {"SPECIALINFO", 0x80},
    {"CONNECTED", 0x100},
    {"PROCEEDING", 0x200},
    {"ONHOLD", 0x400},
    {"CONFERENCED", 0x800},
    {"ONHOLDPENDCONF", 0x1000},
    {"ONHOLDPENDTRANSFER", 0x2000},
    {"DISCONNECTED", 0x4000},
    {"UNKNOWN", 0x8000},
};

// The transition table as text: "present: kinds>new ...", kinds a number or a
// range a-b. A pair that is not written keeps the state.
const char* const kTransitionText[] = {
    "IDLE:",
    "UNKNOWN: 10>IDLE 11-14>BUSY 15-20>DIALTONE 26-37>DISCONNECTED 41>DIALING 42>PROCEEDING "
    "43>RINGBACK "
    "44>ONHOLD 45>ONHOLDPENDTRANSFER 46>ONHOLDPENDCONF 47>ACCEPTED 48>CONFERENCED 50>CONNECTED "
    "60>OFFERING",
    "OFFERING: 2>UNKNOWN 26-37>DISCONNECTED 47>ACCEPTED 50>CONNECTED",
    "ACCEPTED: 2>UNKNOWN 26-37>DISCONNECTED 50>CONNECTED",
    "DIALTONE: 2>UNKNOWN 26-37>DISCONNECTED 41>DIALING",
    "DIALING: 2>UNKNOWN 11-14>BUSY 26-37>DISCONNECTED 42>PROCEEDING",
    "PROCEEDING: 2>UNKNOWN 11-14>BUSY 26-37>DISCONNECTED 43>RINGBACK 48>CONFERENCED",
    "RINGBACK: 2>UNKNOWN 26-37>DISCONNECTED 48>CONFERENCED 50>CONNECTED",
    "BUSY: 2>UNKNOWN 26-37>DISCONNECTED 43>RINGBACK 50>CONNECTED",
    "SPECIALINFO:",
    "CONNECTED: 2>UNKNOWN 26-37>DISCONNECTED 44>ONHOLD 45>ONHOLDPENDTRANSFER 46>ONHOLDPENDCONF "
    "48>CONFERENCED",
    "ONHOLD: 2>UNKNOWN 26-37>DISCONNECTED 50>CONNECTED",
    "CONFERENCED: 2>UNKNOWN 26-37>DISCONNECTED 50>CONNECTED",
    "ONHOLDPENDCONF: 2>UNKNOWN 26-37>DISCONNECTED 48>CONFERENCED 50>CONNECTED",
    "ONHOLDPENDTRANSFER: 2>UNKNOWN 26-37>DISCONNECTED 48>CONFERENCED 50>CONNECTED",
    "DISCONNECTED: 2>UNKNOWN 10>IDLE",
};

using Expected = std::map<std::pair<DWORD, int>, DWORD>;  // (state, kind) -> new state

// Turns each row into one map entry per (state, kind) pair. A pair that no row names gets no
// entry, and that absence carries meaning: the tests read it as "state kept, applyEvent returns
// false". For example "OFFERING: 2>UNKNOWN" becomes {0x2, 2} -> 0x8000.
Expected parseTransitions()
{
    Expected expected;
    for (const char* row : kTransitionText) {
        std::istringstream in(row);
        std::string state;
        std::getline(in, state, ':');
        // at() throws on a name that is not in kStates, so a misspelled state ends the test
        // instead of quietly entering a state of 0.
        const DWORD from = kStates.at(state);
        std::string item;
        // Items are split at white space, so a row written as several string literals needs the
        // blank at the end of each piece. Rows without items, such as "IDLE:", add nothing.
        while (in >> item) {
            const auto gt = item.find('>');
            const std::string kinds = item.substr(0, gt);
            const DWORD to = kStates.at(item.substr(gt + 1));
            const auto dash = kinds.find('-');
            const int first = std::stoi(kinds.substr(0, dash));
            // Both ends belong to the range: "26-37" gives twelve kinds. Without a dash, substr(0,
            // npos) above has taken the whole number, so "2" gives first = last = 2.
            const int last = dash == std::string::npos ? first : std::stoi(kinds.substr(dash + 1));
            for (int k = first; k <= last; ++k)
                expected[{from, k}] = to;
        }
    }
    return expected;
}

// Every kind the telephone could name, and some it never does.
std::vector<int> kindsToTry()
{
    // Far outliers on both sides of zero, then 0 to 120 without a gap, which covers the kinds the
    // tables name and the gaps between them.
    std::vector<int> kinds = {INT_MIN, -1, INT_MAX, 1000};
    for (int k = 0; k <= 120; ++k)
        kinds.push_back(k);
    return kinds;
}

// Numbers without an enumerator are wanted too, so that the rules are also asked about kinds
// outside their tables.
PhoneEventKind kind(int value)
{
    return static_cast<PhoneEventKind>(value);
}

// Each pair gets a call of its own, because an event applied to a reused call would start from the
// state the previous kind left.
TEST(CallStateTransitions, EveryStateAndKindMatchesTheTable)
{
    const Expected expected = parseTransitions();
    for (const auto& [name, state] : kStates) {
        for (int k : kindsToTry()) {
            AtPhoneCall call(1);
            call.setCallState(state);
            const bool changed = call.applyEvent(kind(k));
            const auto it = expected.find({state, k});
            const DWORD want = it != expected.end() ? it->second : state;
            EXPECT_EQ(call.callState(), want) << name << " kind " << k;
            // No row leads back to its own state, so true from applyEvent also means that the
            // state differs. DISCONNECTED with kind 26 is in no row and must give false.
            EXPECT_EQ(changed, it != expected.end()) << name << " kind " << k;
        }
    }
}

// Asks callStateAfter directly, without a call object. It also holds DIALTONE and OFFERING to
// UNKNOWN as their one source, which the test name leaves out.
TEST(CallStateTransitions, OnlyUnknownAndDisconnectedLeadToIdle)
{
    for (const auto& [name, state] : kStates) {
        for (int k : kindsToTry()) {
            const auto next = callStateAfter(state, kind(k));
            // This also fails if a pair without a transition hands back the current state: IDLE
            // with kind 0 would then give 0x1 from a state that is neither UNKNOWN nor
            // DISCONNECTED.
            if (next == 0x1u) {
                EXPECT_TRUE(state == 0x8000 || state == 0x4000) << name << " kind " << k;
            }
            if (next == 0x8u || next == 0x2u) {
                EXPECT_EQ(state, 0x8000u) << name << " kind " << k;
            }
        }
    }
}

// The values 0x55 and 0x66 are markers. The mode has to survive applyEvent even on the way to
// DISCONNECTED, since updating it is the separate job of updateCallStateMode.
TEST(CallStateTransitions, EventChangesNothingButTheState)
{
    AtPhoneCall call(3);
    call.setCallState(LINECALLSTATE_CONNECTED);
    call.setCallStateMode(0x55);
    call.setCallFeatures(0x66);
    EXPECT_TRUE(call.applyEvent(PhoneEventKind::DisconnectedBusy));
    EXPECT_EQ(call.callState(), +LINECALLSTATE_DISCONNECTED);
    EXPECT_EQ(call.callStateMode(), 0x55u);
    EXPECT_EQ(call.callFeatures(), 0x66u);
    EXPECT_EQ(call.callReference(), 3u);
}

// The mode each state reports, by kind; written as rules rather than rows.
DWORD expectedMode(DWORD state, int k)
{
    switch (state) {
    case 0x8:  // DIALTONE: 15..19 NORMAL, SPECIAL, INTERNAL, EXTERNAL, UNKNOWN; else UNAVAIL
        // The mode bits follow the order of the kinds: 17 gives 1 << 2 = 0x4. Kind 20 lies outside
        // the range and falls to 0x20.
        return k >= 15 && k <= 19 ? 1u << (k - 15) : 0x20;
    case 0x40:  // BUSY: 11..13 STATION, TRUNK, UNKNOWN; else UNAVAIL
        return k >= 11 && k <= 13 ? 1u << (k - 11) : 0x8;
    case 0x80:  // SPECIALINFO: 21..24 NOCIRCUIT, CUSTIRREG, REORDER, UNKNOWN; else UNAVAIL
        return k >= 21 && k <= 24 ? 1u << (k - 21) : 0x10;
    case 0x4000: {  // DISCONNECTED: 26..36 by name; else UNAVAIL
        // NORMAL REJECT PICKUP FORWARDED BUSY NOANSWER BADADDRESS UNREACHABLE CONGESTION INCOMPATIBLE UNKNOWN
        const DWORD modes[] = {0x1, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x2};
        // A list instead of a shift, because the bits do not follow the kinds here: 27 gives 0x4,
        // while 0x2 belongs to 36. The range check comes first and keeps the index within the
        // eleven entries.
        return k >= 26 && k <= 36 ? modes[k - 26] : 0x800;
    }
    default:
        return 0;
    }
}

// The preset 0xDEAD shows that a state without modes has its old mode overwritten with 0, not left
// alone. States are set directly, which is also how SPECIALINFO gets tried: no transition leads to
// it.
TEST(CallStateModes, EveryStateAndKindGivesItsMode)
{
    for (const auto& [name, state] : kStates) {
        for (int k : kindsToTry()) {
            AtPhoneCall call(0);
            call.setCallState(state);
            call.setCallStateMode(0xDEAD);
            updateCallStateMode(call, kind(k));
            EXPECT_EQ(call.callStateMode(), expectedMode(state, k)) << name << " kind " << k;
        }
    }
}

// The order matters: applyEvent first, then the mode from the state it left. UNKNOWN with
// DialtoneNormal becomes DIALTONE with mode NORMAL; taken the other way round, the mode would be
// worked out for UNKNOWN and be 0. An event that keeps the state still renews the mode, as
// DialDone does in DIALTONE.
TEST(CallStateModes, FollowTheStateTheEventLeftTheCallIn)
{
    struct Case {
        DWORD state;
        PhoneEventKind kind;
        // The state expected after the event, and the one the mode is then derived from.
        DWORD state2;
        DWORD mode;
    };
    const Case cases[] = {
        {LINECALLSTATE_CONNECTED, PhoneEventKind::DisconnectedBusy, LINECALLSTATE_DISCONNECTED,
         LINEDISCONNECTMODE_BUSY},
        {LINECALLSTATE_CONNECTED, PhoneEventKind::DisconnectedUnavail, LINECALLSTATE_DISCONNECTED,
         LINEDISCONNECTMODE_UNAVAIL},
        {LINECALLSTATE_CONNECTED, PhoneEventKind::Dialing, LINECALLSTATE_CONNECTED, 0},
        {LINECALLSTATE_DISCONNECTED, PhoneEventKind::Idle, LINECALLSTATE_IDLE, 0},
        {LINECALLSTATE_DISCONNECTED, PhoneEventKind::Unknown, LINECALLSTATE_UNKNOWN, 0},
        {LINECALLSTATE_DIALTONE, PhoneEventKind::DialDone, LINECALLSTATE_DIALTONE,
         LINEDIALTONEMODE_UNAVAIL},
        {LINECALLSTATE_UNKNOWN, PhoneEventKind::DialtoneNormal, LINECALLSTATE_DIALTONE,
         LINEDIALTONEMODE_NORMAL},
        {LINECALLSTATE_IDLE, PhoneEventKind::Offering, LINECALLSTATE_IDLE, 0},
    };
    for (const Case& c : cases) {
        AtPhoneCall call(0);
        call.setCallState(c.state);
        call.applyEvent(c.kind);
        updateCallStateMode(call, c.kind);
        EXPECT_EQ(call.callState(), c.state2) << kindValue(c.kind);
        EXPECT_EQ(call.callStateMode(), c.mode) << kindValue(c.kind);
    }
}

}  // namespace
