// Runs the program that writes the registry for a "registry" step, as a
// process of its own (never in the console's process, whose provider
// follows the key): zk2-reg on the prefix's registry file on Linux.
#pragma once

#include <string>
#include <vector>

// Runs `program` with the reg.exe arguments and waits for its end (bounded).
// True when it exited with 0; else false with what went wrong in `error`
// (what the program said, or why it did not run).
bool runRegistryWriter(const std::string& program, const std::vector<std::string>& arguments,
                       std::string& error);
