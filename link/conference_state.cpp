/*
 * Raises the active flag last on begin and lowers it first on reset.
 */
#include "link/conference_state.h"

void ConferenceState::begin(int reference)
{
    reference_.store(reference);
    onHold_.store(false);
    active_.store(true);
}

void ConferenceState::reset()
{
    active_.store(false);
    reference_.store(0);
}
