#pragma once
// The address of a ZervalisK2i telephone: a TspAddress whose capabilities say
// what this telephone can do (fewer call states, dial tone modes and call
// features than the generic address claims).

#include "call/tsp_address.h"

class AtPhoneAddress : public TspAddress {
public:
    explicit AtPhoneAddress(const char* phoneNumber);
    ~AtPhoneAddress() override;
};
