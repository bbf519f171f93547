/*
 * Turns Windows-side names (registry, COM port, path on drive C:) into paths under one prefix
 * directory, which is worked out again from the environment on each call. These mappings build
 * text and touch no file; an empty device or drive result means the name has no counterpart.
 * makePrefixDirectories and writeAllBytes do the actual file system work and report failure as
 * false.
 */
#include "config/os_prefix.h"

#include "config/text_compare.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

std::string homeDirectory()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    // No HOME (a service started without an environment): the account's own.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no size; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an account entry also gives 0, with found left null, so both are checked.
    // pw_dir points into buffer and is copied into the returned string before buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return ".";
}

}  // namespace

std::string prefixDirectory()
{
    const char* prefix = std::getenv("ZK2_PREFIX");
    std::string dir = (prefix != nullptr && *prefix != '\0') ? std::string(prefix)
                                                             : homeDirectory() + "/.zervalisk2";
    // "/srv/zk//" becomes "/srv/zk"; the size check keeps a prefix of "/" from becoming empty.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    return dir;
}

std::string prefixRegistryFile()
{
    return prefixDirectory() + "/system.reg";
}

std::string prefixDevicePath(const std::string& portName)
{
    if (portName.size() < 4 || !startsWithNoCase(portName, "COM")) {
        return std::string();
    }
    for (std::size_t i = 3; i < portName.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(portName[i]))) {
            return std::string();
        }
    }
    return prefixDirectory() + "/dosdevices/com" + portName.substr(3);
}

std::string prefixDrivePath(const std::string& windowsPath)
{
    if (windowsPath.size() < 4 || !startsWithNoCase(windowsPath, "C:\\")) {
        return std::string();
    }
    std::string result = prefixDirectory() + "/drive_c";
    std::size_t start = 3;
    while (start <= windowsPath.size()) {
        std::size_t end = windowsPath.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = windowsPath.size();
        const std::string part = windowsPath.substr(start, end - start);
        // Refused even where the path would stay inside the drive: "C:\a\..\b" gives an empty
        // text.
        if (part == "..") {
            return std::string();
        }
        if (!part.empty() && part != ".") {
            result += '/' + part;
        }
        start = end + 1;
    }
    return result;
}

bool makePrefixDirectories(const std::string& directory)
{
    for (std::size_t pos = 1; pos <= directory.size(); ++pos) {
        if (pos == directory.size() || directory[pos] == '/') {
            const std::string part = directory.substr(0, pos);
            // EEXIST is also reported for a plain file of that name, so the stat below decides.
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st {};
    return ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAllBytes(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}
