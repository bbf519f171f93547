/*
 * Opens and configures the simulator's end of the line. open() first closes what was open, then
 * goes through openPty() or openDevice() and finally sets raw mode. The two descriptors are the
 * shared state: slaveFd_ is set just for a pseudo-terminal, and this is how the other methods tell
 * the two kinds apart. Failed steps call close(), so a failed open leaves both at -1.
 */
#include "tools/simulator/sim_tty.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <termios.h>
#include <unistd.h>

namespace zk2::sim {
namespace {

speed_t speedFor(unsigned baudRate)
{
    switch (baudRate) {
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    // An unlisted speed falls back to 9600 instead of failing.
    default:
        return B9600;
    }
}

// Reads errno, so it has to run before close() or another call that may change it.
std::string errnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

// ptsname() keeps its result in a static buffer.
std::mutex ptsnameMutex;

}  // namespace

bool setRawMode(int fd, unsigned baudRate, const std::string& format)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false;
    // With these off, CR and LF arrive as sent and the XON and XOFF characters are plain data.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    // Without ICANON bytes are readable before a line end comes; without ISIG a byte such as 0x03
    // raises no signal.
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CLOCAL ignores the modem control lines, so a missing carrier does not matter.
    tio.c_cflag |= CREAD | CLOCAL;
    // The format is searched for characters, not parsed by position: "7E2" gives CS7, CSTOPB and
    // PARENB, and "8N1" gives CS8 alone.
    tio.c_cflag |= format.find('7') != std::string::npos ? CS7 : CS8;
    if (format.find('2') != std::string::npos)
        tio.c_cflag |= CSTOPB;
    if (format.find('E') != std::string::npos)
        tio.c_cflag |= PARENB;
    if (format.find('O') != std::string::npos)
        tio.c_cflag |= PARENB | PARODD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speedFor(baudRate));
    cfsetospeed(&tio, speedFor(baudRate));
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

SimTty::~SimTty()
{
    close();
}

bool SimTty::open(const std::string& device, unsigned baudRate, const std::string& format,
                  std::string* error)
{
    close();
    const bool opened = device.empty() ? openPty(error) : openDevice(device, error);
    if (!opened)
        return false;
    // A pty's settings live on the slave; a device has only the one side.
    const int settingsFd = slaveFd_ >= 0 ? slaveFd_ : fd_;
    // Refused settings are fatal for a device but tolerated for a pseudo-terminal.
    if (!setRawMode(settingsFd, baudRate, format) && slaveFd_ < 0) {
        if (error)
            *error = errnoText("cannot set raw mode");
        close();
        return false;
    }
    return true;
}

bool SimTty::openPty(std::string* error)
{
    fd_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (fd_ < 0) {
        if (error)
            *error = errnoText("posix_openpt");
        return false;
    }
    // The slave cannot be opened until it has been unlocked, so this comes before the open below.
    if (grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
        if (error)
            *error = errnoText("grantpt/unlockpt");
        close();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(ptsnameMutex);
        const char* name = ptsname(fd_);
        if (name)
            path_ = name;
    }
    if (path_.empty()) {
        if (error)
            *error = errnoText("ptsname");
        close();
        return false;
    }
    slaveFd_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slaveFd_ < 0) {
        if (error)
            *error = errnoText("cannot open pty slave");
        close();
        return false;
    }
    // Programs started by this process must not inherit the descriptors, or they would keep the
    // terminal open after close().
    fcntl(fd_, F_SETFD, FD_CLOEXEC);
    fcntl(slaveFd_, F_SETFD, FD_CLOEXEC);
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
    return true;
}

bool SimTty::openDevice(const std::string& device, std::string* error)
{
    // O_NONBLOCK also keeps the open itself from waiting for a carrier, and O_NOCTTY keeps the
    // line from becoming the controlling terminal.
    fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        if (error)
            *error = errnoText(("cannot open " + device).c_str());
        return false;
    }
    if (!isatty(fd_)) {
        if (error)
            *error = device + " is not a tty";
        close();
        return false;
    }
    path_ = device;
    return true;
}

// May be called repeatedly: the -1 values keep a descriptor from being closed twice.
void SimTty::close()
{
    if (slaveFd_ >= 0)
        ::close(slaveFd_);
    if (fd_ >= 0)
        ::close(fd_);
    slaveFd_ = -1;
    fd_ = -1;
}

ssize_t SimTty::readSome(char* buffer, std::size_t size)
{
    return ::read(fd_, buffer, size);
}

// May take fewer bytes than size; the caller has to send the rest again.
ssize_t SimTty::writeSome(const char* bytes, std::size_t size)
{
    return ::write(fd_, bytes, size);
}

}  // namespace zk2::sim
