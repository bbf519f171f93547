// The telephone as the host console's "phone ..." commands see it: the
// telephone simulator in the same process, or nothing when the console
// drives a real telephone.
#pragma once

#include <chrono>
#include <string>
#include <vector>

class PhoneSide {
public:
    virtual ~PhoneSide() = default;
    // Runs one simulator command ("ring 0815 Meier"); the reply text says
    // what happened or why not. False when the command failed.
    virtual bool command(const std::vector<std::string>& words, std::string& reply) = 0;
    // Waits for the next command from the PC that matches the pattern
    // (exact, or a prefix ending in '*').
    virtual bool waitForCommand(const std::string& pattern, std::chrono::milliseconds limit) = 0;
    virtual std::string help() const = 0;
};
