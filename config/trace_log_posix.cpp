#include "config/trace_log.h"

#include "config/os_prefix.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::string traceFilePath() { return prefixDrivePath("C:\\TSPITrace.dat"); }

bool appendTraceBytes(const std::string& path, const std::string& bytes) {
    if (path.empty()) {
        return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    // O_APPEND puts each write at the end even when another process appends too.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == bytes.size();
}
