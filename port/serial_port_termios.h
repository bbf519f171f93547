#pragma once
// How the Linux port expresses the telephone's settings in termios: the
// baud rate table, the line format and the flow control flags. Kept apart
// from the device handling so that settings a pseudo-terminal cannot show
// (it forces 8 data bits without parity) can be checked as well.

#include <cstdint>
#include <termios.h>

// The speed for a baud rate; false for a rate the tty driver does not take.
bool termiosSpeed(std::uint32_t rate, speed_t& speed);

// Raw mode: no line editing, echo, signals or translations, receiver on,
// modem status lines ignored, reads return at once.
void applyRawMode(termios& tio);

// Data bits 5-8, parity and stop bits as SerialPort names them; false (and
// `tio` unchanged) for values the tty cannot take.
bool applyLineFormat(termios& tio, std::uint8_t parity, std::uint8_t dataBits,
                     std::uint8_t stopBits);

// The flow control flags of SerialPort: RTS/CTS and XON/XOFF. The tty has no
// DSR handshake; DTR is simply held on.
void applyFlowControl(termios& tio, std::uint32_t flags, char xonChar, char xoffChar);
