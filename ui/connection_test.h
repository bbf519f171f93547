// The configuration dialog's check that a telephone answers on a serial
// port with given settings. It opens the port itself, independently of the
// lines, so a port that an open line holds cannot be tested.
#pragma once

#include <cstdint>
#include <string>

#include "tapi/tapi_types.h"

// Results of testConnection besides LINEERR_NOMEM (the reading thread could
// not be started).
enum ConnectionTestResult : LONG {
    kConnectionAnswered = 0,    // some byte came back
    kConnectionPortFailed = 1,  // the port could not be opened
    kConnectionNoAnswer = 2,    // writing failed or nothing came back in time
};

// The port settings the test uses for a baud rate and format text: the rate
// read as a decimal number; 8 data bits if the format contains '8', else 7;
// odd parity for 'O', else even for 'E', else none; one stop bit if it
// contains '1', else two.
struct ConnectionTestSettings {
    std::uint32_t baudRate;
    std::uint8_t dataBits;
    std::uint8_t parity;    // SerialPort::Parity
    std::uint8_t stopBits;  // SerialPort::StopBits
};
ConnectionTestSettings connectionTestSettings(const std::string& baudRate,
                                              const std::string& format);

// Opens port ("COM1" ...), sets it to baudRate (decimal text) and format
// (e.g. "8N1": data bits '8' or '7', parity 'N', 'E' or 'O', stop bits '1'
// or '2'), sends the identification request twice and waits up to one
// second for any reply. Blocks for at most about two seconds.
LONG testConnection(const std::string& port, const std::string& baudRate,
                    const std::string& format);
