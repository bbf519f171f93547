#pragma once
// One call as the simulated telephone sees it, and its conference.

#include <cstdint>
#include <string>
#include <vector>

namespace zk2::sim {

enum class PhoneCallState {
    Dialtone,      // off hook, nothing dialled yet
    Ringback,      // dialled, the remote party is alerted
    Connected,     // speech path switched to this call
    Held,          // held for a consultation call
    Offering,      // incoming, ringing at the telephone
    Disconnected,  // the far end has gone ("DIS" sent), waiting for release
    Conferenced,   // joined to the telephone's conference
};

const char* phoneCallStateName(PhoneCallState state);

struct PhoneCall {
    int reference = 0;         // the telephone's number of the call, 0-9
    std::uint64_t serial = 0;  // unique per call, never reused
    PhoneCallState state = PhoneCallState::Dialtone;
    bool incoming = false;
    std::string number;        // caller (incoming) or dialled digits
    std::string name;          // caller's or remote party's name
    std::string cause = "0F";  // cause reported when the call is released
};

// The telephone's conference: it takes over the reference of the call that
// was active when it was set up; the members keep their parties.
struct PhoneConference {
    bool active = false;
    bool held = false;  // held for a consultation call
    int reference = -1;
    std::vector<PhoneCall> members;
};

}  // namespace zk2::sim
