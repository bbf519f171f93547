#pragma once
// The call-state rules applied after each event from the telephone: the
// transition from (state, event kind) to the new state, the call-state mode
// reported with the state, and the call features of a call among the other
// calls of its line.
//
// The line applies them to its calls in this order: applyEvent on the event's
// call (TspCall::applyEvent reads callStateAfter), updateCallFeatures on every
// call it knows, updateCallStateMode on the event's call.

#include <functional>
#include <optional>

#include "call/line_call_census.h"
#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "call/phone_message.h"
#include "tapi/tapi_types.h"

// The state a call in `state` moves to on `kind`; none when the pair is not in
// the transition table (the state stays).
std::optional<DWORD> callStateAfter(DWORD state, PhoneEventKind kind);

// The dwCallStateMode of a call in `state` that received `kind`.
DWORD callStateModeFor(DWORD state, PhoneEventKind kind);

// Sets the call's dwCallStateMode from its (new) state and the event kind.
void updateCallStateMode(TspCall& call, PhoneEventKind kind);

// The call features a call in `state` starts from; none for a state without
// an entry (SPECIALINFO), whose features stay as they were.
std::optional<DWORD> baseCallFeatures(DWORD state);

// The device-specific last step of the feature rules.
using RefineCallFeatures = std::function<void(TspCall& call, const LineCallCensus& census)>;

// Recomputes the call's dwCallFeatures.
//   callAddress   the address whose ID is the call's dwAddressID; without one
//                 the call has no features to offer and gets 0
//   lineFeatures  dwLineFeatures of the line's LINEDEVCAPS
//   census        the calls of the line (the call itself included)
//   refine        the line's device-specific step; may be empty
void updateCallFeatures(TspCall& call, const TspAddress* callAddress, DWORD lineFeatures,
                        const LineCallCensus& census, const RefineCallFeatures& refine);

// The ZervalisK2i line's device-specific step: takes away what this telephone
// cannot do in the situation the census describes.
void refineAtPhoneCallFeatures(TspCall& call, const LineCallCensus& census);
