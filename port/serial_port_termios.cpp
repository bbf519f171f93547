#include "port/serial_port_termios.h"

#include "port/serial_port.h"

namespace {

struct BaudRate {
    std::uint32_t rate;
    speed_t speed;
};

// Rates the tty driver takes.
constexpr BaudRate baudRates[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

struct CharacterSize {
    std::uint8_t dataBits;
    tcflag_t flag;
};

constexpr CharacterSize characterSizes[] = {{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}};

}  // namespace

bool termiosSpeed(std::uint32_t rate, speed_t& speed)
{
    for (const BaudRate& b : baudRates) {
        if (b.rate == rate) {
            speed = b.speed;
            return true;
        }
    }
    return false;
}

void applyRawMode(termios& tio)
{
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
}

bool applyLineFormat(termios& tio, std::uint8_t parity, std::uint8_t dataBits,
                     std::uint8_t stopBits)
{
    const CharacterSize* size = nullptr;
    for (const CharacterSize& c : characterSizes) {
        if (c.dataBits == dataBits)
            size = &c;
    }
    if (size == nullptr || parity > SerialPort::EvenParity ||
        (stopBits != SerialPort::OneStopBit && stopBits != SerialPort::TwoStopBits))
        return false;
    tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | size->flag;
    if (parity != SerialPort::NoParity)
        tio.c_cflag |= PARENB;
    if (parity == SerialPort::OddParity)
        tio.c_cflag |= PARODD;
    if (stopBits == SerialPort::TwoStopBits)
        tio.c_cflag |= CSTOPB;
    return true;
}

void applyFlowControl(termios& tio, std::uint32_t flags, char xonChar, char xoffChar)
{
    tio.c_cflag &= ~CRTSCTS;
    if (flags & SerialPort::FlowRtsCtsHandshake)
        tio.c_cflag |= CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flags & SerialPort::FlowXonXoff)
        tio.c_iflag |= IXON | IXOFF;
    tio.c_cc[VSTART] = static_cast<cc_t>(xonChar);
    tio.c_cc[VSTOP] = static_cast<cc_t>(xoffChar);
}
