// Linux: the prefix directory watched with inotify for the registry file.
// Writers replace the file by renaming a new one over it, so the watch is on
// the directory, not on the file; other files of the prefix are ignored. A
// pipe wakes the wait.
#include "config/config_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "config/os_prefix.h"

namespace {

// How often a prefix directory that does not exist is looked for again.
constexpr std::chrono::milliseconds kRetry{1000};

constexpr uint32_t kWatchedEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                    IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct ConfigWatch::Impl {
    int inotifyFd = -1;
    int watch = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::string fileName;

    // Sets the watch on the directory; true when it is set. The directory as
    // it was before the watch was set is taken for changed.
    bool arm()
    {
        if (watch >= 0)
            return true;
        fileName = baseName(prefixRegistryFile());
        watch = ::inotify_add_watch(inotifyFd, prefixDirectory().c_str(), kWatchedEvents);
        return watch >= 0;
    }

    // Reads every queued event; true when one concerns the registry file or
    // the directory itself.
    bool drainEvents()
    {
        bool changed = false;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(inotifyFd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
                    // The directory went: look for it again.
                    changed = true;
                    if (watch >= 0 && (event->mask & IN_IGNORED) == 0)
                        ::inotify_rm_watch(inotifyFd, watch);
                    watch = -1;
                } else if (event->len > 0 && fileName == event->name) {
                    changed = true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return changed;
    }

    void drainWake()
    {
        char bytes[64];
        while (::read(wakeRead, bytes, sizeof bytes) > 0) {
        }
    }
};

ConfigWatch::ConfigWatch(HINSTANCE)
    : impl_(new Impl)
{
    impl_->inotifyFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        impl_->wakeRead = fds[0];
        impl_->wakeWrite = fds[1];
    }
    if (impl_->inotifyFd >= 0)
        impl_->arm();
}

ConfigWatch::~ConfigWatch()
{
    for (int fd : {impl_->inotifyFd, impl_->wakeRead, impl_->wakeWrite}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool ConfigWatch::usable() const
{
    return impl_->inotifyFd >= 0 && impl_->wakeRead >= 0;
}

ConfigWatch::Outcome ConfigWatch::wait(std::chrono::milliseconds limit)
{
    const bool armedBefore = impl_->watch >= 0;
    bool armed = impl_->arm();
    if (armed && !armedBefore)
        return Outcome::Changed;  // the directory appeared
    const std::chrono::milliseconds wait = armed || limit < kRetry ? limit : kRetry;
    pollfd fds[2] = {{impl_->wakeRead, POLLIN, 0}, {impl_->inotifyFd, POLLIN, 0}};
    const int timeout = static_cast<int>(wait.count() < INT_MAX ? wait.count() : INT_MAX);
    const int ready = ::poll(fds, armed ? 2 : 1, timeout);
    if (ready <= 0)
        return Outcome::TimedOut;  // also EINTR: the caller waits again
    if ((fds[0].revents & POLLIN) != 0) {
        impl_->drainWake();
        return Outcome::Woken;
    }
    if (armed && (fds[1].revents & POLLIN) != 0 && impl_->drainEvents())
        return Outcome::Changed;
    return Outcome::TimedOut;
}

void ConfigWatch::wake()
{
    if (impl_->wakeWrite < 0)
        return;
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(impl_->wakeWrite, &byte, 1);
}
