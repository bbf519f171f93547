// The flow and error handling of a COM port's DCB, set completely: a port
// keeps whatever settings the last program left in its driver, and a field
// left as it was can make the telephone's line deaf (one framing error with
// fAbortOnError aborts every read until the error is cleared; fDsrSensitivity
// drops every byte received while DSR is low; fNull drops NUL bytes).
#pragma once

#include <windows.h>

#include <cstdint>

inline void setTelephoneFlow(DCB& dcb, bool dsrHandshake, bool rtsCtsHandshake, bool xonXoff,
                             std::uint16_t xonLimit, std::uint16_t xoffLimit, char xonChar,
                             char xoffChar)
{
    dcb.fBinary = 1;
    dcb.fOutxDsrFlow = dsrHandshake ? 1 : 0;
    dcb.fDtrControl = dsrHandshake ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;  // received bytes count whatever DSR says
    dcb.fOutxCtsFlow = rtsCtsHandshake ? 1 : 0;
    dcb.fRtsControl = rtsCtsHandshake ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutX = xonXoff ? 1 : 0;
    dcb.fInX = xonXoff ? 1 : 0;
    dcb.fTXContinueOnXoff = 1;  // sending goes on after the port has sent XOFF
    dcb.fErrorChar = 0;         // a byte received with a parity error stays as it came
    dcb.fNull = 0;              // NUL bytes are data
    dcb.fAbortOnError = 0;      // a line error is counted, not a reason to fail every read
    dcb.XonLim = xonLimit;
    dcb.XoffLim = xoffLimit;
    dcb.XonChar = xonChar;
    dcb.XoffChar = xoffChar;
}
