#pragma once
// SimTty: the simulator's end of the serial line, either the master of a
// new pseudo-terminal or a tty device. Raw mode, non-blocking descriptor.
//
// For a pseudo-terminal the simulator keeps a descriptor of the slave open
// itself, so that the master never reports a hang-up while the PC has the
// port closed (between a lineClose and the next lineOpen). What the
// telephone sends while no one reads waits in the slave's input queue.

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace zk2::sim {

class SimTty {
public:
    SimTty() = default;
    ~SimTty();
    SimTty(const SimTty&) = delete;
    SimTty& operator=(const SimTty&) = delete;

    // Creates a pseudo-terminal (device empty) or opens the device, and
    // sets raw mode with the given speed and character format ("8N1").
    bool open(const std::string& device, unsigned baudRate, const std::string& format,
              std::string* error);
    void close();
    bool isOpen() const { return fd_ >= 0; }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }  // the PC's side
    bool isPty() const { return slaveFd_ >= 0; }

    // Non-blocking; return what read()/write() return (-1 with errno).
    ssize_t readSome(char* buffer, std::size_t size);
    ssize_t writeSome(const char* bytes, std::size_t size);

private:
    bool openPty(std::string* error);
    bool openDevice(const std::string& device, std::string* error);

    int fd_ = -1;
    int slaveFd_ = -1;
    std::string path_;
};

// Raw-mode settings for a descriptor: no echo, no line editing, no
// translation, the given speed and character format. False if not a tty.
bool setRawMode(int fd, unsigned baudRate, const std::string& format);

}  // namespace zk2::sim
