/*
 * Joins the words of a command back into one line, has the script runner execute it and returns
 * what the runner printed as the reply. The runner prints through a callback into printed_, so
 * command() empties that string first and holds the mutex until the reply is finished. Error
 * replies and help lines are reworded for a console in which each of these commands follows
 * "phone".
 */
#include "tools/host_console/simulator_phone.h"

#include <sstream>

SimulatorPhone::SimulatorPhone(zk2::sim::PhoneSimulator& simulator)
    : sim_(simulator),
      runner_(simulator, [this](const std::string& text) {
          // Several prints by one command make one reply: "a" and then "b" give "a; b".
          printed_ += printed_.empty() ? "" : "; ";
          printed_ += text;
      })
{
}

bool SimulatorPhone::command(const std::vector<std::string>& words, std::string& reply)
{
    const std::string& verb = words.empty() ? std::string() : words[0];
    if (verb == "help") {
        reply = help();
        return true;
    }
    if (verb == "quit" || verb == "exit") {
        reply = "the simulated telephone runs as long as the console does: quit (without phone) "
                "ends both";
        return false;
    }
    std::string line;
    for (const std::string& word : words) {
        line += (line.empty() ? "" : " ") + word;
    }
    std::lock_guard<std::mutex> guard(mutex_);
    printed_.clear();
    const auto result = runner_.execute(line);
    reply = printed_;
    if (result != zk2::sim::ScriptRunner::Result::Failed) {
        return true;
    }
    // The simulator's usage of a command reads as the console's.
    const std::string usage = "error: usage: ";
    // The first two patterns also begin with "error: ", so the general prefix has to be tested
    // last. "error: usage: X" becomes "usage: phone X".
    if (reply.rfind(usage, 0) == 0) {
        reply = "usage: phone " + reply.substr(usage.size());
    } else if (reply.rfind("error: unknown command", 0) == 0) {
        reply = "unknown telephone command " + verb + " (phone help lists them)";
    } else if (reply.rfind("error: ", 0) == 0) {
        reply.erase(0, 7);
    }
    return false;
}

bool SimulatorPhone::waitForCommand(const std::string& pattern, std::chrono::milliseconds limit)
{
    return sim_.waitForCommand(pattern, limit);
}

std::string SimulatorPhone::help() const
{
    std::string out = "the telephone simulator's commands, each after \"phone\":";
    std::istringstream lines(zk2::sim::ScriptRunner::help());
    for (std::string line; std::getline(lines, line);) {
        // Waiting is for the simulator's own scripts; the console has
        // sleep and expect-phone.
        if (line.rfind("wait", 0) != 0 && line.rfind("expect", 0) != 0) {
            // Only the 7 characters of " | quit" are cut; the rest of the line stays.
            const std::size_t quit = line.find(" | quit");  // quit ends the console
            out += "\n  phone " + (quit == std::string::npos ? line : line.erase(quit, 7));
        }
    }
    return out;
}
