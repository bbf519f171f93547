/*
 * Sums in-use calls and ORs call states, address by address.
 */
#include "call/line_call_census.h"

void LineCallCensus::add(const TspAddress& address)
{
    callsInUse += address.countCallsInUse();
    statesPresent |= address.callStatesPresent();
}
