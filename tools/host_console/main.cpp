// zk2-host: a TAPI host console. It loads the provider library as the
// Windows telephony service would, plays the service's part (negotiation,
// enumeration, initialisation, LINEEVENT and ASYNC_COMPLETION), prints every
// TAPI message and completion as one line, and takes commands: open lines,
// make and answer calls, transfer, conference, query call information.
//
// With --simulate (Linux) it starts the telephone simulator on a
// pseudo-terminal and makes a prefix that maps COM1 to it; --demo plays a
// short demonstration on it first. With --tty it drives a real telephone.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "tools/host_console/console.h"
#include "tools/host_console/event_log.h"
#include "tools/host_console/provider_library.h"
#include "tools/host_console/tapi_host.h"
#include "tools/host_console/tapi_names.h"

#ifndef _WIN32
#include <unistd.h>

#include "tools/host_console/host_prefix.h"
#include "tools/host_console/simulator_phone.h"
#include "tools/simulator/phone_simulator.h"
#endif

extern const char* const kDemoScript;

namespace {

struct Options {
    std::string library = ZK2_DEFAULT_PROVIDER;
    std::vector<std::string> scripts;
    bool json = false;
    bool batch = false;
    unsigned deviceIDBase = 0;
    unsigned waitMs = 5000;
    // Linux: the telephone.
    bool simulate = false;
    bool demo = false;
    bool noPacing = false;
    std::string firmware = "3.5";
    std::string tty;
    std::string prefix;
    std::string number = "100";
    std::string baud = "9600";
    std::string format = "8N1";
    std::string suffix = "3";
};

// Console output comes from the console's thread, the host's dispatcher
// and the simulator's thread; one line at a time.
std::mutex g_printMutex;

void printLine(const std::string& text)
{
    std::lock_guard<std::mutex> guard(g_printMutex);
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

// How an event reads for a person: narration as a heading, expectations
// that were met as a short check mark, everything else as its line.
std::string readableText(const HostEvent& event)
{
    if (event.message == "REPLY") {
        const std::string command = event.get("command");
        if (command == "echo") {
            return "\n== " + event.get("text");
        }
        if (event.get("ok") == "yes" &&
            (command == "expect" || command == "expect-phone" || command == "sleep")) {
            return command == "sleep" ? "" : event.time + "   seen: " + event.get("pattern");
        }
        if ((command == "help" || command == "config") && event.get("ok") == "yes") {
            return event.get("text");
        }
    }
    return event.toText();
}

bool interactiveInput()
{
#ifdef _WIN32
    return false;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

int runConsole(const Options& options
#ifndef _WIN32
               ,
               zk2::sim::PhoneSimulator* simulator
#endif
)
{
    EventLog log;
    const bool json = options.json;
    log.setListener([json](const HostEvent& event) {
        if (json) {
            printLine(event.toJson());
        } else if (const std::string text = readableText(event); !text.empty()) {
            printLine(text);
        }
    });

    std::string error;
    std::unique_ptr<ProviderLibrary> library = ProviderLibrary::load(options.library, error);
    if (!library) {
        std::fprintf(stderr, "zk2-host: %s\n", error.c_str());
        return 2;
    }
    int status = 0;
    {
        TapiHost host(library->exports(), log);
        std::unique_ptr<PhoneSide> phone;
#ifndef _WIN32
        if (simulator != nullptr) {
            phone = std::make_unique<SimulatorPhone>(*simulator);
        }
#endif
        Console console(host, log, phone.get());
        console.setDefaultWait(std::chrono::milliseconds(options.waitMs));
        host.start(options.deviceIDBase);

        std::string failure;
        if (options.demo) {
            std::istringstream demo(kDemoScript);
            if (!console.runScript(demo, "demo", failure)) {
                std::fprintf(stderr, "zk2-host: the demonstration stopped at %s\n",
                             failure.c_str());
                status = 1;
            }
        }
        for (const std::string& path : options.scripts) {
            if (status != 0 || console.quitRequested()) {
                break;
            }
            std::ifstream in(path);
            if (!in) {
                std::fprintf(stderr, "zk2-host: cannot read %s\n", path.c_str());
                status = 2;
                break;
            }
            if (!console.runScript(in, path, failure)) {
                std::fprintf(stderr, "zk2-host: FAILED at %s\n", failure.c_str());
                status = 1;
            }
        }
        if (!options.batch && status == 0 && !console.quitRequested()) {
            const bool prompt = interactiveInput();
            if (prompt) {
                std::fprintf(stdout, "Type commands (help lists them, quit ends).\n");
            }
            std::string line;
            for (;;) {
                if (prompt) {
                    std::fprintf(stdout, "> ");
                    std::fflush(stdout);
                }
                if (!std::getline(std::cin, line)) {
                    break;
                }
                console.execute(line);
                if (console.quitRequested()) {
                    break;
                }
            }
        }
        // Leave the telephone as we found it: close what is still open.
        for (DWORD i = 0; i < host.lineCount(); ++i) {
            if (host.lineOpen(i)) {
                host.closeLine(i);
            }
        }
        host.shutdown();
    }
    library.reset();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app{"zk2-host: a TAPI host console for the Zervalis K2 telephony service provider"};
    app.add_option("--library", options.library, "the provider library to load")
        ->capture_default_str();
    app.add_option("--script", options.scripts, "run the commands of a scenario file (repeatable)");
    app.add_flag("--json", options.json, "print events as JSON lines");
    app.add_flag("--batch", options.batch, "end after the scripts instead of reading commands");
    app.add_option("--device-base", options.deviceIDBase,
                   "line device ID base for TSPI_providerInit");
    app.add_option("--wait", options.waitMs, "how long expect waits by default, in ms")
        ->capture_default_str();
#ifndef _WIN32
    app.add_flag("--simulate", options.simulate,
                 "start the telephone simulator on a pseudo-terminal as COM1");
    app.add_flag("--demo", options.demo,
                 "play the demonstration on the simulator first (implies --simulate)");
    app.add_flag("--no-pacing", options.noPacing, "let the simulator answer at full speed");
    app.add_option("--firmware", options.firmware, "the simulator's firmware version")
        ->capture_default_str();
    app.add_option("--tty", options.tty,
                   "a real telephone's serial device (e.g. /dev/ttyUSB0) as COM1");
    app.add_option("--prefix", options.prefix,
                   "the prefix directory to configure (default: a temporary one)");
    app.add_option("--number", options.number, "the telephone's own number")->capture_default_str();
    app.add_option("--baud", options.baud, "baud rate of the line")->capture_default_str();
    app.add_option("--format", options.format, "character format of the line")
        ->capture_default_str();
    app.add_option("--suffix", options.suffix, "conference suffix digit")->capture_default_str();
#endif
    CLI11_PARSE(app, argc, argv);

#ifdef _WIN32
    return runConsole(options);
#else
    if (options.demo) {
        options.simulate = true;
    }
    if (options.simulate && !options.tty.empty()) {
        std::fprintf(stderr, "zk2-host: --simulate and --tty exclude each other\n");
        return 2;
    }
    std::string prefix;
    const bool madePrefix = options.prefix.empty() && (options.simulate || !options.tty.empty());
    if (options.simulate || !options.tty.empty()) {
        HostLineConfig line;
        line.phoneNumber = options.number;
        line.baudRate = options.baud;
        line.format = options.format;
        line.conferenceSuffix = options.suffix;
        std::string error;
        prefix = makeHostPrefix(options.prefix, line, options.tty, error);
        if (prefix.empty()) {
            std::fprintf(stderr, "zk2-host: %s\n", error.c_str());
            return 2;
        }
        std::fprintf(stdout, "prefix %s: line 0 \"Zervalis\" on COM1, number %s\n", prefix.c_str(),
                     options.number.c_str());
    }
    std::unique_ptr<zk2::sim::PhoneSimulator> simulator;
    if (options.simulate) {
        zk2::sim::SimulatorOptions simOptions;
        simOptions.linkPath = hostPrefixCom1(prefix);
        simOptions.pacing = !options.noPacing;
        simOptions.firmware = options.firmware;
        simOptions.conferenceSuffix = options.suffix;
        unsigned long baud = std::strtoul(options.baud.c_str(), nullptr, 10);
        simOptions.baudRate = baud != 0 ? static_cast<unsigned>(baud) : 9600;
        simOptions.format = options.format;
        simulator = std::make_unique<zk2::sim::PhoneSimulator>(simOptions);
        std::string error;
        if (!simulator->start(&error)) {
            std::fprintf(stderr, "zk2-host: cannot start the telephone simulator: %s\n",
                         error.c_str());
            return 2;
        }
        std::fprintf(stdout, "telephone simulator on %s (COM1)\n", simulator->slavePath().c_str());
        if (!options.json) {
            simulator->setTraceObserver(
                [](zk2::sim::TraceDirection direction, const std::string& text) {
                    if (direction != zk2::sim::TraceDirection::Note) {
                        const bool received = direction == zk2::sim::TraceDirection::Received;
                        printLine(hostTimestamp() +
                                  (received ? " telephone <- " : " telephone -> ") + text);
                    }
                });
        }
    }
    const int status = runConsole(options, simulator.get());
    simulator.reset();
    if (madePrefix) {
        removeHostPrefix(prefix);
    }
    return status;
#endif
}
