#pragma once
// What the call-feature rules need to know about the calls of a line: how many
// are in use (not idle) and which call states occur among them.

#include "call/tsp_address.h"
#include "tapi/tapi_types.h"

struct LineCallCensus {
    DWORD callsInUse = 0;     // calls not in LINECALLSTATE_IDLE, over every address
    DWORD statesPresent = 0;  // OR of the LINECALLSTATE values some call is in

    // Whether some call is in one of the given LINECALLSTATE values.
    bool someCallIn(DWORD states) const noexcept { return (statesPresent & states) != 0; }

    // Adds the calls of one address of the line.
    void add(const TspAddress& address);
};
