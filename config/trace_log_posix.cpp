#include "config/trace_log.h"

#include "config/os_prefix.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string traceFilePath()
{
    return prefixDrivePath("C:\\TSPITrace.dat");
}

std::string oldTraceFilePath()
{
    return prefixDrivePath("C:\\TSPITrace.old");
}

std::string formatTraceTime(std::chrono::system_clock::time_point time)
{
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(sinceEpoch / 1000);
    long millis = static_cast<long>(sinceEpoch % 1000);
    if (millis < 0) {
        millis += 1000;
        --seconds;
    }
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr)
        return "0000-00-00T00:00:00.000Z";
    const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ld%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, millis, offset < 0 ? '-' : '+', magnitude / 60,
                  magnitude % 60);
    return text;
}

std::uint64_t traceFileSize(const std::string& path)
{
    struct stat status {};
    if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

bool replaceTraceFile(const std::string& from, const std::string& to, std::string& why)
{
    if (!from.empty() && !to.empty() && ::rename(from.c_str(), to.c_str()) == 0)
        return true;
    why = std::strerror(errno);
    return false;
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
