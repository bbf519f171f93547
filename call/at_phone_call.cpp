/*
 * Gives the virtual destructor its one definition, outside the header.
 */
#include "call/at_phone_call.h"

AtPhoneCall::~AtPhoneCall() = default;
