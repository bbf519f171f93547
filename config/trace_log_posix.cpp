#include "config/trace_log.h"

#include "config/os_prefix.h"

#include <fcntl.h>
#include <unistd.h>

std::string traceFilePath()
{
    return prefixDrivePath("C:\\TSPITrace.dat");
}

namespace {

// Drive C: always exists on Windows; in a fresh prefix it is made on first use.
void makeDriveDirectory(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        makePrefixDirectories(path.substr(0, slash));
    }
}

}  // namespace

bool appendTraceBytes(const std::string& path, const std::string& bytes)
{
    if (path.empty()) {
        return false;
    }
    makeDriveDirectory(path);
    // The trace holds the numbers dialled and the callers' names: a file made
    // here is the account's own (as on Windows, where only the system, the
    // administrators and the telephony service's account get it).
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // O_APPEND puts each write at the end even when another process appends too.
    const bool written = writeAllBytes(fd, bytes);
    ::close(fd);
    return written;
}
