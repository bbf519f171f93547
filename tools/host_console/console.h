// The host console's command language: what a person types at the prompt,
// what a scenario file holds, line by line. Commands drive the TAPI host
// (lines, calls, queries), the telephone ("phone ..."), and check what
// happened ("expect ..."). Command names ignore case.
//
// Every command's outcome is added to the event log as a REPLY event
// (command=..., ok=..., and result=... or request=... for a TAPI request).
// When a command fails, error=... says what is wrong and what to type
// instead; the TAPI result stays beside it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "tools/host_console/event_log.h"
#include "tools/host_console/phone_side.h"
#include "tools/host_console/tapi_host.h"

class ConfigDialogCommands;

// What the configuration says of each line (name in UTF-8, port, the
// telephone's number), read from the registry as the provider reads it.
struct ConfiguredLine {
    std::string name;
    std::string port;
    std::string number;
};
std::vector<ConfiguredLine> configuredLines();

struct ConsoleCommands;

class Console {
public:
    using Words = std::vector<std::string>;

    // One entry of the command table, from which help is made.
    struct Command {
        const char* name;
        const char* args;  // "<call> <digits>"; "" for none
        const char* help;  // what it does, one line
        std::size_t minArgs;
        std::size_t callArgs;  // how many of the leading arguments are call numbers
        bool (*run)(Console&, const Words&, HostEvent&);
    };

    // phone may be null (no simulator: "phone" commands fail).
    Console(TapiHost& host, EventLog& log, PhoneSide* phone);
    ~Console();

    // Runs one line; false when the command is unknown, its arguments are
    // wrong, the provider refused it or an expectation was not met.
    bool execute(const std::string& line);

    // Runs a script, one command per line ('#' starts a comment); stops at
    // the first failing line and says which in `failure`.
    bool runScript(std::istream& in, const std::string& name, std::string& failure);

    bool quitRequested() const { return quit_; }
    // What quit does, also from another thread (Ctrl-C): no further command
    // runs, and a wait under way ends.
    void stop()
    {
        quit_ = true;
        log_.interrupt();
    }
    std::string help() const;
    // What may complete the last word of a line typed so far: command
    // names, then call numbers or line numbers where the command takes them.
    std::vector<std::string> completions(const std::string& before) const;

    // How long "expect" waits when the line gives no within=ms.
    void setDefaultWait(std::chrono::milliseconds wait) { defaultWait_ = wait; }

    // The program a "registry" step runs to change the configuration key
    // from another process (Linux: zk2-reg, by path or found on PATH).
    void setRegistryWriter(const std::string& program) { registryWriter_ = program; }

private:
    friend struct ConsoleCommands;

    // Sets result= (or request= for an asynchronous request under way);
    // true unless the provider refused.
    static bool reply(LONG result, HostEvent& event);
    // After a refusal: error= with what went wrong, in the console's terms.
    void explain(const Command& command, const Words& args, HostEvent& event) const;
    // The error= of a request that completed with `result` (not 0).
    static std::string completionError(LONG result);

    TapiHost& host_;
    EventLog& log_;
    PhoneSide* phone_;
    std::chrono::milliseconds defaultWait_{5000};
    std::string registryWriter_ = "zk2-reg";
    std::unique_ptr<ConfigDialogCommands> config_;  // opened by the first "config" command
    std::atomic<bool> quit_{false};
};
