/*
 * Turns a call state into a fixed lowercase word. The switch covers each enumerator and has no
 * default; any other value ends at "?", so the result is never null.
 */
#include "tools/simulator/phone_call.h"

namespace zk2::sim {

const char* phoneCallStateName(PhoneCallState state)
{
    switch (state) {
    case PhoneCallState::Dialtone:
        return "dialtone";
    case PhoneCallState::Ringback:
        return "ringback";
    case PhoneCallState::Connected:
        return "connected";
    case PhoneCallState::Held:
        return "held";
    case PhoneCallState::Offering:
        return "offering";
    case PhoneCallState::Disconnected:
        return "disconnected";
    case PhoneCallState::Conferenced:
        return "conferenced";
    }
    return "?";
}

}  // namespace zk2::sim
