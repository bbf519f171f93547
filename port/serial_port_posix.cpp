// SerialPort on Linux: the tty that the prefix maps the COM port name to.
//
// The device is opened non-blocking for exclusive use (TIOCEXCL, and an
// flock that also holds against root), put into raw mode and configured with
// termios. The waiting thread sleeps in poll() on the tty and on a wake pipe;
// stopWaits writes to the pipe, so a pending wait ends at once. Writes wait
// for room in poll() as well, bounded by the write limit.

#include "port/link_thread.h"
#include "port/serial_port.h"

#include "config/os_prefix.h"
#include "port/serial_port_name.h"
#include "port/serial_port_termios.h"

#include <cerrno>
#include <chrono>
#include <atomic>
#include <initializer_list>
#include <memory>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <system_error>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct ErrnoMapping {
    int error;
    std::uint32_t code;
};

// How failures of the tty show up in lastError.
constexpr ErrnoMapping errnoMappings[] = {
    {ENOENT, SerialPort::ErrorFileNotFound},    {ENXIO, SerialPort::ErrorFileNotFound},
    {ENODEV, SerialPort::ErrorFileNotFound},    {ENOTDIR, SerialPort::ErrorFileNotFound},
    {EACCES, SerialPort::ErrorAccessDenied},    {EPERM, SerialPort::ErrorAccessDenied},
    {EBUSY, SerialPort::ErrorAccessDenied},     {EWOULDBLOCK, SerialPort::ErrorAccessDenied},
    {ENOTTY, SerialPort::ErrorInvalidFunction}, {EINVAL, SerialPort::ErrorInvalidParameter},
    {EIO, SerialPort::ErrorDeviceNotConnected}, {ENOMEM, SerialPort::ErrorNotEnoughMemory},
    {EBADF, SerialPort::ErrorInvalidHandle},
};

std::uint32_t errorFromErrno(int error)
{
    for (const ErrnoMapping& m : errnoMappings) {
        if (m.error == error)
            return m.code;
    }
    return SerialPort::ErrorGenFailure;
}

// A transfer on an open tty fails with these once its device has gone (the
// adapter pulled out, the far side of a pseudo-terminal closed).
std::uint32_t transferError(int error)
{
    if (error == EIO || error == ENXIO || error == ENODEV)
        return SerialPort::ErrorDeviceNotConnected;
    return errorFromErrno(error);
}

// Used when no write limit is set: a write never waits without a bound.
constexpr std::uint32_t defaultWriteLimitMs = 1000;

// How long stopThread waits for the bound thread.
constexpr std::uint32_t threadStopLimitMs = 5000;

}  // namespace

struct SerialPort::State {
    int fd = -1;
    int wakeRead = -1;  // readable once stopWaits has begun
    int wakeWrite = -1;
    std::atomic<bool> stopping{false};
    std::atomic<std::uint32_t> eventMask{0};
    std::atomic<std::uint32_t> writeMultiplier{0};
    std::atomic<std::uint32_t> writeConstant{0};
    std::unique_ptr<LinkThread> thread;
    std::atomic<std::uint32_t> exitCode{0};
    // The dosdevices link the port was opened through, and the device it led
    // to then.
    std::string path;
    dev_t device = 0;

    // Whether the link still leads to the device that is open: a device that
    // has gone leaves the link dangling, or a new device stands behind it.
    bool deviceStillThere() const
    {
        struct stat now {};
        return ::stat(path.c_str(), &now) == 0 && now.st_rdev == device;
    }

    void wake()
    {
        const char byte = 1;
        // A full pipe is already readable; nothing more to do then.
        [[maybe_unused]] ssize_t n = ::write(wakeWrite, &byte, 1);
    }

    void drainWake()
    {
        char bytes[64];
        while (::read(wakeRead, bytes, sizeof bytes) > 0) {
        }
    }
};

SerialPort::SerialPort(const char* portName)
    : state_(new State)
{
    State& s = *state_;
    const std::string path =
        comPortNumber(portName) != 0 ? prefixDevicePath(portName) : std::string();
    if (path.empty()) {
        lastError_ = ErrorInvalidName;
        return;
    }
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = errorFromErrno(errno);
        return;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        lastError_ = errorFromErrno(errno);
        ::close(fd);
        return;
    }
    // A second opener fails as a busy COM port does; the lock also holds
    // against root, which TIOCEXCL does not stop.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        lastError_ = errorFromErrno(errno == EWOULDBLOCK ? EBUSY : errno);
        ::close(fd);
        return;
    }
    applyRawMode(tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    s.fd = fd;
    s.path = path;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0)
        s.device = opened.st_rdev;

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        lastError_ = errorFromErrno(errno);
        return;
    }
    s.wakeRead = wake[0];
    s.wakeWrite = wake[1];

    applyDefaults();
}

SerialPort::~SerialPort()
{
    close();  // needs the complete State
}

bool SerialPort::isOpen() const
{
    return state_->fd >= 0;
}

namespace {

// A setting the tty does not keep: accepted whenever the port is open.
bool acceptWhileOpen(bool open, std::atomic<std::uint32_t>& lastError)
{
    lastError = open ? 0u : SerialPort::ErrorInvalidHandle;
    return open;
}

template <typename Change>
bool changeTermios(int fd, std::atomic<std::uint32_t>& lastError, Change change)
{
    lastError = 0;
    termios tio{};
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0) {
        lastError = fd < 0 ? SerialPort::ErrorInvalidHandle : errorFromErrno(errno);
        return false;
    }
    if (!change(tio)) {
        lastError = SerialPort::ErrorInvalidParameter;
        return false;
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        lastError = errorFromErrno(errno);
        return false;
    }
    return true;
}

}  // namespace

bool SerialPort::setBaudRate(std::uint32_t rate)
{
    return changeTermios(state_->fd, lastError_, [rate](termios& tio) {
        speed_t speed;
        if (!termiosSpeed(rate, speed))
            return false;
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        return true;
    });
}

bool SerialPort::setLineFormat(std::uint8_t parity, std::uint8_t dataBits, std::uint8_t stopBits)
{
    return changeTermios(state_->fd, lastError_, [=](termios& tio) {
        return applyLineFormat(tio, parity, dataBits, stopBits);
    });
}

bool SerialPort::setFlowControl(std::uint32_t flags, std::uint16_t, std::uint16_t, char xonChar,
                                char xoffChar)
{
    // The tty keeps no queue limits for XON/XOFF.
    const bool ok = changeTermios(state_->fd, lastError_, [=](termios& tio) {
        applyFlowControl(tio, flags, xonChar, xoffChar);
        return true;
    });
    if (ok) {
        // A pseudo-terminal has no modem lines; only a real port takes this.
        int lines = TIOCM_DTR | TIOCM_RTS;
        ::ioctl(state_->fd, TIOCMBIS, &lines);
    }
    return ok;
}

bool SerialPort::setQueueSizes(std::uint32_t, std::uint32_t)
{
    // The tty driver's queues have a fixed size.
    return acceptWhileOpen(isOpen(), lastError_);
}

bool SerialPort::setReadTimeouts(std::uint32_t, std::uint32_t, std::uint32_t)
{
    // Reads always return at once with what has arrived (VMIN = VTIME = 0).
    return acceptWhileOpen(isOpen(), lastError_);
}

bool SerialPort::setWriteTimeouts(std::uint32_t multiplier, std::uint32_t constant)
{
    state_->writeMultiplier = multiplier;
    state_->writeConstant = constant;
    return acceptWhileOpen(isOpen(), lastError_);
}

bool SerialPort::disableStatusInsertion()
{
    // In raw mode the tty inserts no line-status escapes (PARMRK is off).
    return acceptWhileOpen(isOpen(), lastError_);
}

bool SerialPort::setEventMask(std::uint32_t mask)
{
    lastError_ = 0;
    if (!isOpen()) {
        lastError_ = ErrorInvalidHandle;
        return false;
    }
    state_->eventMask = mask;
    if (mask == 0 && state_->wakeWrite >= 0)
        state_->wake();  // ends a pending wait with an empty mask
    return true;
}

bool SerialPort::purge()
{
    lastError_ = 0;
    if (!isOpen() || ::tcflush(state_->fd, TCIOFLUSH) != 0) {
        lastError_ = isOpen() ? errorFromErrno(errno) : ErrorInvalidHandle;
        return false;
    }
    return true;
}

std::uint32_t SerialPort::read(char* buffer, std::uint32_t count, bool exactCount)
{
    State& s = *state_;
    if (s.fd < 0 || s.stopping)
        return 0;
    int waiting = 0;
    if (::ioctl(s.fd, FIONREAD, &waiting) != 0)
        waiting = 0;
    if (!exactCount && static_cast<std::uint32_t>(waiting) < count)
        count = static_cast<std::uint32_t>(waiting);
    if (count == 0)
        return 0;
    const ssize_t n = ::read(s.fd, buffer, count);
    if (n < 0) {
        const int error = errno;
        if (error != EAGAIN && error != EINTR) {
            lastError_ = transferError(error);
            if (lastError_ == ErrorDeviceNotConnected)  // a device node gone was unplugged
                deviceLost(s.deviceStillThere() ? portLossFromSystemError(error)
                                                : PortLoss::Unplugged);
        }
        return 0;
    }
    return static_cast<std::uint32_t>(n);
}

std::uint32_t SerialPort::write(const char* buffer, std::uint32_t count)
{
    State& s = *state_;
    if (s.fd < 0)
        return 0;
    std::uint64_t limitMs = std::uint64_t{s.writeMultiplier} * count + s.writeConstant;
    if (limitMs == 0)
        limitMs = defaultWriteLimitMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::uint32_t written = 0;
    pollfd fds[2] = {{s.fd, POLLOUT, 0}, {s.wakeRead, POLLIN, 0}};
    while (written < count && !s.stopping) {
        const ssize_t n = ::write(s.fd, buffer + written, count - written);
        if (n > 0) {
            written += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            const int error = errno;
            lastError_ = transferError(error);
            if (lastError_ == ErrorDeviceNotConnected)  // a device node gone was unplugged
                deviceLost(s.deviceStillThere() ? portLossFromSystemError(error)
                                                : PortLoss::Unplugged);
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            lastError_ = ErrorTimeout;
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno != EINTR) {
            lastError_ = errorFromErrno(errno);
            break;
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            deviceLost(s.deviceStillThere() ? PortLoss::HungUp : PortLoss::Unplugged);
            break;
        }
        if (fds[1].revents != 0 && !s.stopping)
            fds[1].fd = -1;  // woken by a mask change, not by a stop
    }
    // A write that did not get through on a device that has gone meanwhile
    // (a silent hang-up) says so; a slow telephone is no loss.
    if (written < count && !s.stopping && lastError_ != ErrorDeviceNotConnected &&
        !s.deviceStillThere())
        deviceLost(PortLoss::Unplugged);
    return written;
}

bool SerialPort::waitEvent()
{
    lastError_ = 0;
    if (!isOpen() || state_->stopping) {
        lastError_ = isOpen() ? ErrorOperationAborted : ErrorInvalidHandle;
        return false;
    }
    if (state_->eventMask == 0) {
        lastError_ = ErrorInvalidParameter;
        return false;
    }
    return true;  // pending: eventResult waits for it
}

std::uint32_t SerialPort::eventResult(bool wait)
{
    State& s = *state_;
    if (s.fd < 0 || s.stopping)
        return 0;
    for (;;) {
        if (s.stopping)
            return 0;
        const std::uint32_t mask = s.eventMask;
        pollfd fds[2] = {{(mask & EventRxChar) ? s.fd : -1, POLLIN, 0}, {s.wakeRead, POLLIN, 0}};
        const int ready = ::poll(fds, 2, wait ? -1 : 0);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            if (s.deviceStillThere())
                lastError_ = errorFromErrno(errno);
            else
                deviceLost(PortLoss::Unplugged);
            return 0;
        }
        if (ready == 0)
            return 0;  // not completed yet
        if (fds[1].revents != 0) {
            if (s.stopping)
                return 0;
            s.drainWake();
            if (s.eventMask == 0)
                return 0;  // the mask was cleared: the wait ends empty
            continue;
        }
        if (!(fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)))
            return EventRxChar;
        // The device is gone (telephone unplugged, adapter removed). A tty in
        // that state also reports POLLIN for good; only bytes still queued
        // count as received. Then the wait ends for good: nothing more
        // arrives until the port is opened again.
        int waiting = 0;
        if (::ioctl(s.fd, FIONREAD, &waiting) == 0 && waiting > 0)
            return EventRxChar;
        deviceLost(s.deviceStillThere() ? PortLoss::HungUp : PortLoss::Unplugged);
        return 0;
    }
}

bool SerialPort::startThread(ThreadProcedure procedure, void* argument)
{
    State& s = *state_;
    if (s.thread && !s.thread->ended()) {
        lastError_ = ErrorAlreadyExists;
        return false;
    }
    lastError_ = 0;
    if (s.wakeRead >= 0)
        s.drainWake();
    s.stopping = false;
    s.exitCode = 0;
    void* param = argument != nullptr ? argument : this;
    auto thread = std::make_unique<LinkThread>();
    if (!thread->start([&s, procedure, param] { s.exitCode = procedure(param); })) {
        lastError_ = ErrorNotEnoughMemory;
        return false;
    }
    s.thread = std::move(thread);
    return true;
}

// The reader is woken and waited for with a bound; one that does not end in
// time (it never should: its waits end with the wake) is let go.
std::uint32_t SerialPort::stopThread()
{
    State& s = *state_;
    lastError_ = 0;
    if (!s.thread)
        return 0;
    stopWaits();
    if (!s.thread->isCurrent())
        s.thread->wait(std::chrono::milliseconds(threadStopLimitMs));
    s.thread.reset();
    return s.exitCode;
}

void SerialPort::stopWaits()
{
    State& s = *state_;
    s.stopping = true;
    s.eventMask = 0;
    if (s.wakeWrite >= 0)
        s.wake();
}

void SerialPort::close()
{
    State& s = *state_;
    if (s.fd >= 0) {
        stopThread();
        ::tcflush(s.fd, TCIOFLUSH);
        ::ioctl(s.fd, TIOCNXCL);
        ::close(s.fd);
        s.fd = -1;
    }
    for (int* fd : {&s.wakeRead, &s.wakeWrite}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

std::uint32_t SerialPort::unreadInput()
{
    State& s = *state_;
    int waiting = 0;
    if (s.fd < 0 || ::ioctl(s.fd, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return static_cast<std::uint32_t>(waiting);
}
