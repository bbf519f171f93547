// The host console's command language: what a person types at the prompt,
// what a scenario file holds, line by line. Commands drive the TAPI host
// (lines, calls, queries), the telephone ("phone ..."), and check what
// happened ("expect ...").
//
// Every command's outcome is added to the event log as a REPLY event
// (command=..., result=...), so scripts and the JSON stream see it too.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/host_console/event_log.h"
#include "tools/host_console/phone_side.h"
#include "tools/host_console/tapi_host.h"

class ConfigDialogCommands;

class Console {
public:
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
    std::string help() const;

    // How long "expect" waits when the line gives no within=ms.
    void setDefaultWait(std::chrono::milliseconds wait) { defaultWait_ = wait; }

private:
    using Words = std::vector<std::string>;
    struct Command {
        const char* usage;
        std::size_t minArgs;
        std::function<bool(const Words&, HostEvent&)> run;
    };

    void addCommands();
    static bool reply(LONG result, HostEvent& event);
    bool expect(const Words& words, HostEvent& event);

    TapiHost& host_;
    EventLog& log_;
    PhoneSide* phone_;
    std::map<std::string, Command> commands_;
    std::chrono::milliseconds defaultWait_{5000};
    std::unique_ptr<ConfigDialogCommands> config_;  // opened by the first "config" command
    bool quit_ = false;
};
