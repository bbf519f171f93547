/*
 * Opens a terminal path in raw mode and gives tests blocking reads with a time limit on top of a
 * non-blocking descriptor. The reading methods share one loop, pump(), which appends whatever
 * arrives to a buffer until a condition holds, the time is up or the other end hangs up. Each read
 * then takes its part out of that buffer, and bytes behind a found ending stay there for the next
 * call. A hang-up, once seen, is final for the object.
 */
#pragma once
// The PC's end of the simulator's pseudo-terminal, for tests: raw mode,
// writes of whole commands, bounded reads.

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

class PtyClient {
public:
    explicit PtyClient(const std::string& path)
    {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal, and O_NONBLOCK
        // keeps a read from stalling beyond its time limit.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) {
            termios tio{};
            tcgetattr(fd_, &tio);
            // Raw mode turns off echo and the translation of CR and LF, so both sides see exactly
            // the bytes that were written.
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~PtyClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool isOpen() const { return fd_ >= 0; }

    bool send(const std::string& bytes)
    {
        // A short write counts as failure too; the rest is not sent later.
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bool command(const std::string& text) { return send(text + "\r\n"); }

    // Reads until `ending` has arrived and returns everything up to and
    // including it; on hang-up or time-out, everything read so far.
    std::string readUntil(const std::string& ending, std::chrono::milliseconds timeout)
    {
        pump([&] { return received_.find(ending) != std::string::npos; }, timeout);
        // Searched again because pump() may also have ended through time-out or hang-up, without
        // the ending.
        const std::size_t at = received_.find(ending);
        std::string taken;
        if (at == std::string::npos) {
            taken.swap(received_);
        } else {
            taken = received_.substr(0, at + ending.size());
            received_.erase(0, at + ending.size());
        }
        return taken;
    }

    // Everything that arrives within `time`.
    std::string readFor(std::chrono::milliseconds time)
    {
        pump([] { return false; }, time);
        std::string taken;
        taken.swap(received_);
        return taken;
    }

    // True once a read reports the hang-up (EOF or EIO).
    bool waitHangUp(std::chrono::milliseconds timeout)
    {
        // The condition is never true, so this returns early on a hang-up alone. Bytes that arrive
        // meanwhile stay in the buffer.
        pump([] { return false; }, timeout);
        return hungUp_;
    }

private:
    void pump(const std::function<bool()>& done, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done() && !hungUp_) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return;
            char buffer[4096];
            // Also reached when poll reports just a hang-up; the read then gives 0 or EIO. Other
            // errors, such as EAGAIN, let the loop go on until the time is up.
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n > 0)
                received_.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno == EIO)
                hungUp_ = true;
        }
    }

    int fd_ = -1;
    std::string received_;
    bool hungUp_ = false;
};
