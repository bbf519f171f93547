#pragma once
// The telephone's end of a serial line for tests: a pseudo-terminal whose
// slave a temporary prefix maps as COM1, so that SerialPort opens it as the
// provider's port. The fixture holds the master.

#include <chrono>
#include <cstddef>
#include <string>
#include <termios.h>

class PtyTelephone {
public:
    PtyTelephone();   // creates the pty and the prefix, sets ZK2_PREFIX
    ~PtyTelephone();  // removes the prefix
    PtyTelephone(const PtyTelephone&) = delete;
    PtyTelephone& operator=(const PtyTelephone&) = delete;

    const std::string& prefix() const { return prefix_; }
    const std::string& slavePath() const { return slavePath_; }

    // Maps COM<number> to `target` (or removes the mapping when empty).
    void mapPort(int number, const std::string& target);

    // Bytes written by the telephone reach the port's input; false when the
    // port's queue stayed full for `limit`.
    bool send(const std::string& bytes, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Reads what the port wrote until `count` bytes arrived or `limit` passed.
    std::string receive(std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The port's settings as the tty sees them.
    termios portSettings() const;
    // The telephone unplugged: closes the master.
    void hangUp();
    // The telephone plugged in again: a new pseudo-terminal, mapped as COM1.
    void plugIn();

private:
    void openMaster();

    int master_ = -1;
    std::string slavePath_;
    std::string prefix_;
};
