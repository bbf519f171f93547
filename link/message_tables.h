#pragma once

#include <cstdint>

#include "call/phone_message.h"

// The disconnect kind of a release: the two characters after "CAU" at the
// fifth position of "REL"/"DIS", DisconnectedUnavail when the line has none.
PhoneEventKind causeKind(const char* message);

// The kind reported to refresh a reference, from the state in which the line
// holds its call (LINECALLSTATE_UNKNOWN when it has none).
PhoneEventKind refreshKind(std::uint32_t lineCallState);

// Whether the telephone's identification text names a firmware without
// conferences: one that sorts after "3.0" and before "3.5", bytes compared
// as unsigned values.
bool firmwareLacksConference(const char* phoneVersion);
