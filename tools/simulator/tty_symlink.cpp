/*
 * Keeps a symbolic link at linkPath_ pointing to a terminal. pointTo() creates or replaces it and
 * records the target; remove() uses that record to delete only a link that still points there.
 */
#include "tools/simulator/tty_symlink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zk2::sim {
namespace {

bool makeParents(const std::string& path)
{
    // Starting at 1 skips the root: "/a/b/c" creates "/a" and "/a/b", but not the last part.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string dir = path.substr(0, slash);
        if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

std::string readLink(const std::string& path)
{
    char buffer[4096];
    // readlink() adds no terminating zero, so the length comes from n.
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

bool TtySymlink::pointTo(const std::string& target, std::string* error)
{
    struct stat st {};
    // lstat() looks at the link itself, even when its target is gone.
    if (lstat(linkPath_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        if (error)
            *error = linkPath_ + " exists and is not a symbolic link";
        return false;
    }
    if (!makeParents(linkPath_)) {
        if (error)
            *error = "cannot create the folders of " + linkPath_ + ": " + std::strerror(errno);
        return false;
    }
    const std::string temporary = linkPath_ + ".zk2sim." + std::to_string(getpid());
    ::unlink(temporary.c_str());
    // rename() replaces an old link in one step, so the path is never missing in between.
    if (symlink(target.c_str(), temporary.c_str()) != 0 ||
        rename(temporary.c_str(), linkPath_.c_str()) != 0) {
        if (error)
            *error = "cannot create " + linkPath_ + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    target_ = target;
    return true;
}

void TtySymlink::remove()
{
    if (target_.empty())
        return;
    if (readLink(linkPath_) == target_)
        ::unlink(linkPath_.c_str());
    target_.clear();
}

}  // namespace zk2::sim
