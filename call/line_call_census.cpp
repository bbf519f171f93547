#include "call/line_call_census.h"

void LineCallCensus::add(const TspAddress& address)
{
    callsInUse += address.countCallsInUse();
    // LINECALLSTATE values are single bits 0x1 ... 0x8000.
    for (DWORD state = LINECALLSTATE_IDLE; state <= LINECALLSTATE_UNKNOWN; state <<= 1) {
        if (address.hasCallInState(state))
            statesPresent |= state;
    }
}
