#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "call/at_phone_call.h"
#include "call/tsp_address.h"

// Registers a new call in `state` at the address; returns it (the address owns it).
inline TspCall* addCallInState(TspAddress& address, DWORD state)
{
    auto call = std::make_unique<AtPhoneCall>(0);
    call->setCallState(state);
    TspCall* raw = call.get();
    EXPECT_EQ(address.addCall(std::move(call)), 0);
    return raw;
}
