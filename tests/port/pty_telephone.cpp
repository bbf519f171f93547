/*
 * Plays the telephone on the master side of a pseudo-terminal, while a symbolic link in a
 * temporary prefix leads COM1 to the slave. Construction opens the pair, builds the prefix and
 * maps the port; hanging up closes the master, and plugging in repeats the opening and the mapping
 * within the same prefix. Sending and receiving share the non-blocking master and bound their
 * waits with poll.
 */
#include "tests/port/pty_telephone.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

void PtyTelephone::openMaster()
{
    // O_NONBLOCK makes a full queue show as EAGAIN instead of blocking, which the time limit in
    // send relies on.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    // ptsname may reuse its buffer on the next call, so the path is copied into the string.
    slavePath_ = ::ptsname(master_);
}

PtyTelephone::PtyTelephone()
{
    openMaster();
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/zk2-serial-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("no temporary directory");
    prefix_ = pattern;
    std::filesystem::create_directories(prefix_ + "/dosdevices");
    std::filesystem::create_directories(prefix_ + "/drive_c");
    ::setenv("ZK2_PREFIX", prefix_.c_str(), 1);
    mapPort(1, slavePath_);
}

PtyTelephone::~PtyTelephone()
{
    hangUp();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(prefix_, ignored);
}

void PtyTelephone::mapPort(int number, const std::string& target)
{
    const std::filesystem::path link = prefix_ + "/dosdevices/com" + std::to_string(number);
    std::error_code ignored;
    // create_symlink fails on an existing name, so the old link goes first; a missing one is no
    // error.
    std::filesystem::remove(link, ignored);
    if (!target.empty())
        std::filesystem::create_symlink(target, link);
}

bool PtyTelephone::send(const std::string& bytes, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // Recomputed on each turn, so the limit covers the whole call, not each partial write.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{master_, POLLOUT, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return false;
    }
    return true;
}

std::string PtyTelephone::receive(std::size_t count, std::chrono::milliseconds limit)
{
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd{master_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0 || !(fd.revents & POLLIN))
            break;
        // A read takes whatever is queued, so the result can exceed count: asked for 6 with 10
        // waiting, it returns 10.
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

termios PtyTelephone::portSettings() const
{
    // On Linux the master reports the termios of its slave.
    termios tio{};
    EXPECT_EQ(::tcgetattr(master_, &tio), 0);
    return tio;
}

void PtyTelephone::hangUp()
{
    if (master_ >= 0) {
        ::close(master_);
        // Makes a second hangUp, such as the destructor's, do nothing.
        master_ = -1;
    }
}

void PtyTelephone::plugIn()
{
    hangUp();
    openMaster();
    // The new slave may have another path, so the link is made again.
    mapPort(1, slavePath_);
}
