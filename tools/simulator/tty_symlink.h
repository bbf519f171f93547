#pragma once
// TtySymlink: a symbolic link that names the simulator's tty, for example
// $ZK2_PREFIX/dosdevices/com1, so the provider finds the port under a
// fixed name. Replacing it is atomic; an existing file that is not a
// symbolic link is never replaced.

#include <string>

namespace zk2::sim {

class TtySymlink {
public:
    explicit TtySymlink(std::string linkPath)
        : linkPath_(std::move(linkPath))
    {
    }
    ~TtySymlink() { remove(); }
    TtySymlink(const TtySymlink&) = delete;
    TtySymlink& operator=(const TtySymlink&) = delete;

    // Points the link at target, creating missing parent directories.
    bool pointTo(const std::string& target, std::string* error);
    // Removes the link if it still points where this object pointed it.
    void remove();

    const std::string& path() const { return linkPath_; }

private:
    std::string linkPath_;
    std::string target_;
};

}  // namespace zk2::sim
