// zk2-host: a TAPI host console. It loads the provider library as the
// Windows telephony service would, plays the service's part (negotiation,
// enumeration, initialisation, LINEEVENT and ASYNC_COMPLETION), prints every
// TAPI message and completion as one line, and takes commands: open lines,
// make and answer calls, transfer, conference, query call information.
//
// With --simulate (Linux) it starts the telephone simulator on a
// pseudo-terminal and connects a COM port of the prefix to it; --demo plays
// a short demonstration on it first. With --tty it drives a real telephone.
// Ctrl-C and SIGTERM end it as quit does: the lines are closed (the
// telephone hears AT$STA0) and a temporary prefix is removed.

#include <CLI/CLI.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "tools/host_console/console.h"
#include "tools/host_console/event_log.h"
#include "tools/host_console/line_reader.h"
#include "tools/host_console/provider_library.h"
#include "tools/host_console/sequence_diagram.h"
#include "tools/host_console/tapi_host.h"
#include "zk2_version.h"

#ifndef _WIN32
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "tools/host_console/host_prefix.h"
#include "tools/host_console/serial_trace.h"
#include "tools/host_console/simulator_phone.h"
#include "tools/simulator/output_pacer.h"
#include "tools/simulator/phone_simulator.h"
#endif

extern const char* const kDemoScript;

#ifndef _WIN32
namespace {
// Where the provider's diagnostics go while the console runs.
std::atomic<EventLog*> g_diagnosticLog{nullptr};
}  // namespace

// The stand-in for the system log, hooked: the provider hands each of its
// diagnostics here (besides syslog), and the console prints it as a record
// of its own, with the line and port it concerns.
extern "C" __attribute__((visibility("default"))) void
zk2_diagnostic_sink(unsigned id, const char* where, const char* text)
{
    EventLog* log = g_diagnosticLog.load();
    if (log == nullptr) {
        return;
    }
    // The place is the line value ("Line2"), the port ("COM2"), or both
    // ("Line0 (COM1)").
    const std::string place = where != nullptr ? where : "";
    std::string port;
    if (const std::size_t com = place.find("COM"); com != std::string::npos) {
        port = place.substr(com, place.find_first_not_of("0123456789", com + 3) - com);
    }
    long line = -1;
    if (place.rfind("Line", 0) == 0) {
        line = std::strtol(place.c_str() + 4, nullptr, 10);
    }
    if (line < 0 || port.empty()) {
        const std::vector<ConfiguredLine> lines = configuredLines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (line < 0 && !port.empty() && lines[i].port == port) {
                line = static_cast<long>(i);
            }
            if (port.empty() && line == static_cast<long>(i)) {
                port = lines[i].port;
            }
        }
    }
    HostEvent event;
    event.message = "DIAGNOSTIC";
    event.setNumber("id", id);
    if (line >= 0) {
        event.setNumber("line", line);
    }
    if (!port.empty()) {
        event.set("port", port);
    }
    event.set("text", text != nullptr ? text : "");
    log->add(event);
}
#endif

namespace {

struct Options {
    std::string library = ZK2_DEFAULT_PROVIDER;
    std::vector<std::string> scripts;
    std::string sequence;
    bool json = false;
    bool batch = false;
    unsigned deviceIDBase = 0;
    unsigned waitMs = 5000;
    unsigned holdBackMs = 50;
    // Linux: the telephone.
    bool simulate = false;
    bool demo = false;
    bool noPacing = false;
    std::string firmware = "3.5";
    std::string tty;
    std::string prefix;
    std::string port = "COM1";
    std::string number = "100";
    std::string baud = "9600";
    std::string format = "8N1";
    std::string suffix = "3";
};

// How long the printed log holds an event back so that it prints in the
// order things happened (a line from the telephone is reported only once
// its last byte has left).
constexpr std::chrono::milliseconds kHoldBack{50};

// How an event reads for a person: narration as a heading, expectations
// that were met as a short check mark, the serial wire as "PC -> telephone"
// (the PC's command) and "PC <- telephone" (what the telephone said), as
// the telephone simulator prints it, everything else as its line. TSPI calls show as the REPLY of their
// command and are left out.
std::string readableText(const HostEvent& event)
{
    if (event.message == "REQUEST" || event.message == "RETURN") {
        return "";
    }
    if (event.message == "NOTE") {
        return event.get("text");
    }
    if (event.message == "SERIAL") {
        return event.time +
               (event.get("direction") == "to_phone" ? " PC -> telephone " : " PC <- telephone ") +
               event.get("text");
    }
    if (event.message == "REPLY") {
        const std::string command = event.get("command");
        const bool ok = event.get("ok") == "yes";
        if (command == "echo") {
            return "\n== " + event.get("text");
        }
        if (ok && (command == "expect" || command == "expect-phone" || command == "sleep")) {
            return command == "sleep" ? "" : event.time + "   seen: " + event.get("pattern");
        }
        if (ok && (command == "help" || command == "config" ||
                   (command == "phone" && event.get("action") == "help"))) {
            return event.get("text");
        }
    }
    return event.toText();
}

// The scripts must be readable and the sequence file writable; "" when
// they are, else what is wrong.
std::string checkFiles(const Options& options)
{
    for (const std::string& path : options.scripts) {
        if (!std::ifstream(path)) {
            return "--script " + path + ": cannot read it (" + std::strerror(errno) + ")";
        }
    }
    if (!options.sequence.empty()) {
        std::error_code ec;
        const bool existed = std::filesystem::exists(options.sequence, ec);
        std::ofstream probe(options.sequence, std::ios::app);
        if (!probe) {
            return "--sequence " + options.sequence + ": cannot write it (" + std::strerror(errno) +
                   "); give a file in a folder that exists";
        }
        probe.close();
        if (!existed) {
            std::filesystem::remove(options.sequence, ec);
        }
    }
    return {};
}

void note(EventLog& log, const std::string& text)
{
    HostEvent event;
    event.message = "NOTE";
    event.set("text", text);
    log.add(event);
}

// Ctrl-C and SIGTERM (Linux): a thread of its own takes them and asks the
// console to stop; the input loop wakes through a pipe.
class StopSignals {
public:
#ifndef _WIN32
    // Call before any other thread starts, so that every thread leaves
    // these signals to the one that waits for them.
    StopSignals()
    {
        sigemptyset(&set_);
        sigaddset(&set_, SIGINT);
        sigaddset(&set_, SIGTERM);
        sigaddset(&set_, SIGUSR1);  // ends the waiting thread
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        if (pipe(wake_) != 0) {
            wake_[0] = wake_[1] = -1;
        }
        thread_ = std::thread([this] { run(); });
    }

    ~StopSignals()
    {
        pthread_kill(thread_.native_handle(), SIGUSR1);
        thread_.join();
        for (int fd : wake_) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    // The console to stop when a signal comes; null: none (yet).
    void setTarget(Console* console)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        console_ = console;
        if (console_ != nullptr && signal_ != 0) {
            console_->stop();
        }
    }

    int signal() const
    {
        return signal_;
    }
    int wakeFd() const
    {
        return wake_[0];
    }

private:
    void run()
    {
        for (;;) {
            int number = 0;
            if (sigwait(&set_, &number) != 0 || number == SIGUSR1) {
                return;
            }
            if (signal_ != 0) {
                _exit(128 + number);  // a second one: the user insists
            }
            signal_ = number;
            std::lock_guard<std::mutex> guard(mutex_);
            if (console_ != nullptr) {
                console_->stop();
            }
            const char byte = 1;
            (void)!write(wake_[1], &byte, 1);
        }
    }

    sigset_t set_;
    int wake_[2] = {-1, -1};
    std::atomic<int> signal_{0};
    std::mutex mutex_;
    Console* console_ = nullptr;
    std::thread thread_;
#else
    void setTarget(Console*) {}
    int signal() const
    {
        return 0;
    }
    int wakeFd() const
    {
        return -1;
    }
#endif
};

bool isOutputTerminal()
{
#ifdef _WIN32
    return false;
#else
    return isatty(STDOUT_FILENO) != 0;
#endif
}

bool interactiveInput()
{
#ifdef _WIN32
    return false;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// The reader while a person types; output goes through it then, so that
// events print above the line being edited.
std::atomic<LineReader*> g_reader{nullptr};

// Console output comes from the log's thread only, one line at a time.
void printLine(const std::string& text)
{
    if (LineReader* reader = g_reader.load()) {
        reader->print(text);
        return;
    }
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

int runConsole(const Options& options, EventLog& log, StopSignals& signals, PhoneSide* phone)
{
    std::string error;
    std::unique_ptr<ProviderLibrary> library = ProviderLibrary::load(options.library, error);
    if (!library) {
        std::fprintf(stderr, "zk2-host: %s\n", error.c_str());
        return 2;
    }
    int status = 0;
    {
        TapiHost host(library->exports(), log);
        Console console(host, log, phone);
        signals.setTarget(&console);
        console.setDefaultWait(std::chrono::milliseconds(options.waitMs));
#ifdef ZK2_REGISTRY_WRITER
        // The one of the same build; without it, zk2-reg is looked for on PATH.
        std::error_code missing;
        if (std::filesystem::exists(ZK2_REGISTRY_WRITER, missing)) {
            console.setRegistryWriter(ZK2_REGISTRY_WRITER);
        }
#endif
        host.start(options.deviceIDBase);

        std::string failure;
        auto run = [&](std::istream& in, const std::string& name, const char* what) {
            if (status == 0 && !console.quitRequested() && !console.runScript(in, name, failure) &&
                signals.signal() == 0) {
                std::fprintf(stderr, "zk2-host: %s %s\n", what, failure.c_str());
                status = 1;
            }
        };
        if (options.demo) {
            std::istringstream demo(kDemoScript);
            run(demo, "demo", "the demonstration stopped at");
        }
        for (const std::string& path : options.scripts) {
            std::ifstream in(path);
            run(in, path, "FAILED at");
        }
        if (!options.batch && status == 0 && !console.quitRequested()) {
            const bool person = interactiveInput();
            // Line editing where a person types, on the terminal the output
            // goes to; the prompt also with --json or output to a file.
            const bool editing = person && !options.json && isOutputTerminal();
            LineReader reader(editing, signals.wakeFd(), [&console](const std::string& before) {
                return console.completions(before);
            });
            if (person) {
                note(log, "Type commands (help lists them, quit ends).");
            }
            if (editing) {
                g_reader.store(&reader);
            }
            std::string line;
            for (;;) {
                if (person) {
                    // What the last command caused prints before the prompt.
                    log.pause(kHoldBack);
                    log.flush();
                }
                if (!reader.read(person ? "> " : "", line)) {
                    break;
                }
                console.execute(line);
                if (console.quitRequested()) {
                    break;
                }
            }
            log.flush();
            g_reader.store(nullptr);
        }
        signals.setTarget(nullptr);
        if (signals.signal() != 0) {
            note(log, "stopping: the lines are closed as quit does");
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
    return signals.signal() != 0 ? 128 + signals.signal() : status;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app{"zk2-host: a TAPI host console for the " ZK2_PRODUCT_NAME
                 " telephony service provider"};
    app.add_option("--library", options.library, "the provider library to load")
        ->capture_default_str();
    app.add_option("--script", options.scripts, "run the commands of a scenario file (repeatable)");
    app.add_option("--sequence", options.sequence,
                   "write the run as a Mermaid sequence diagram to this Markdown file");
    app.add_flag("--json", options.json, "print every event as one JSON object per line");
    app.add_flag("--batch", options.batch, "end after the scripts instead of reading commands");
    app.add_option("--device-base", options.deviceIDBase,
                   "line device ID base for TSPI_providerInit");
    app.add_option("--wait", options.waitMs, "how long expect waits by default, in ms")
        ->capture_default_str();
    app.add_option("--hold-back", options.holdBackMs,
                   "how long an event is held back so that the log prints in the order things "
                   "happened, in ms (0 for measurements)")
        ->capture_default_str();
#ifndef _WIN32
    app.add_flag("--simulate", options.simulate,
                 "start the telephone simulator on a pseudo-terminal behind --port");
    app.add_flag("--demo", options.demo,
                 "play the demonstration on the simulator first (implies --simulate)");
    app.add_flag("--no-pacing", options.noPacing, "let the simulator answer at full speed");
    app.add_option("--firmware", options.firmware, "the simulator's firmware version")
        ->capture_default_str();
    app.add_option("--tty", options.tty,
                   "a real telephone's serial device (e.g. /dev/ttyUSB0) behind --port");
    app.add_option("--prefix", options.prefix,
                   "the prefix directory to use (created if missing; its system.reg is never "
                   "overwritten); default: a temporary one with --simulate/--tty, else "
                   "$ZK2_PREFIX");
    app.add_option("--port", options.port, "the COM port of the prefix the telephone is on")
        ->capture_default_str();
    app.add_option("--number", options.number, "the telephone's own number (new prefixes)")
        ->capture_default_str();
    app.add_option("--baud", options.baud, "baud rate of the line (new prefixes)")
        ->capture_default_str();
    app.add_option("--format", options.format, "character format of the line (new prefixes)")
        ->capture_default_str();
    app.add_option("--suffix", options.suffix, "conference suffix digit (new prefixes)")
        ->capture_default_str();
#endif
    // The version the provider's DLL and the installers carry.
    app.set_version_flag("--version",
                         std::string("zk2-host (" ZK2_PRODUCT_NAME ") ") + ZK2_FILE_VERSION_TEXT);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);  // --help, --version
    } catch (const CLI::ParseError& wrong) {
        app.exit(wrong);
        return 2;  // a usage error, as every other one
    }
    // What the run needs from files is checked before it starts, so that
    // nothing is lost at its end.
    if (const std::string problem = checkFiles(options); !problem.empty()) {
        std::fprintf(stderr, "zk2-host: %s\n", problem.c_str());
        return 2;
    }

    StopSignals signals;  // first: before any thread starts
    SequenceDiagram sequence;
    EventLog log(std::chrono::milliseconds(options.holdBackMs));
    const bool json = options.json;
    log.addListener([json](const HostEvent& event) {
        if (json) {
            printLine(event.toJson());
        } else if (const std::string text = readableText(event); !text.empty()) {
            printLine(text);
        }
    });
    if (!options.sequence.empty()) {
        log.addListener([&sequence](const HostEvent& event) { sequence.add(event); });
    }

    int status = 0;
#ifdef _WIN32
    status = runConsole(options, log, signals, nullptr);
#else
    g_diagnosticLog.store(&log);
    struct Unhook {
        ~Unhook() { g_diagnosticLog.store(nullptr); }
    } unhook;
#endif
#ifdef _WIN32
#else
    if (options.demo) {
        options.simulate = true;
    }
    if (options.simulate && !options.tty.empty()) {
        std::fprintf(stderr, "zk2-host: --simulate and --tty exclude each other\n");
        return 2;
    }
    const std::string port = hostPortName(options.port);
    if (port.empty()) {
        std::fprintf(stderr, "zk2-host: --port %s: give COM1 ... COM255\n", options.port.c_str());
        return 2;
    }
    if (!options.tty.empty()) {
        if (const std::string problem = checkTelephoneTty(options.tty); !problem.empty()) {
            std::fprintf(stderr, "zk2-host: --tty %s\n", problem.c_str());
            return 2;
        }
    }
    const bool connect = options.simulate || !options.tty.empty();
    HostPrefix prefix;
    if (connect || !options.prefix.empty()) {
        HostLineConfig line;
        line.port = port;
        line.phoneNumber = options.number;
        line.baudRate = options.baud;
        line.format = options.format;
        line.conferenceSuffix = options.suffix;
        std::string error;
        if (!prepareHostPrefix(options.prefix, line, connect, options.tty, prefix, error)) {
            std::fprintf(stderr, "zk2-host: %s\n", error.c_str());
            releaseHostPrefix(prefix);
            return 2;
        }
        for (const std::string& text : prefix.notes) {
            note(log, text);
        }
    }
    std::unique_ptr<zk2::sim::PhoneSimulator> simulator;
    std::unique_ptr<SimulatorPhone> phone;
    if (options.simulate) {
        zk2::sim::SimulatorOptions simOptions;
        simOptions.linkPath = prefix.portLink;
        simOptions.pacing = !options.noPacing;
        simOptions.firmware = options.firmware;
        simOptions.conferenceSuffix = options.suffix;
        unsigned long baud = std::strtoul(options.baud.c_str(), nullptr, 10);
        simOptions.baudRate = baud != 0 ? static_cast<unsigned>(baud) : 9600;
        simOptions.format = options.format;
        // A line from the telephone is reported once its last byte has
        // left; the provider acts on the CR before it. Its time is put a
        // little before that CR (three character times before the report),
        // so that it sorts before what it caused.
        const auto early =
            simOptions.pacing
                ? 3 * zk2::sim::OutputPacer::characterTime(simOptions.baudRate, simOptions.format)
                : zk2::sim::OutputPacer::Clock::duration{0};
        simulator = std::make_unique<zk2::sim::PhoneSimulator>(simOptions);
        simulator->setTraceObserver([&log, early](zk2::sim::TraceDirection direction,
                                                  const std::string& text) {
            if (direction == zk2::sim::TraceDirection::Note) {
                return;
            }
            HostEvent event;
            event.message = "SERIAL";
            event.at = HostEvent::Clock::now();
            if (direction == zk2::sim::TraceDirection::Sent) {
                event.at -= std::chrono::duration_cast<HostEvent::Clock::duration>(early);
            }
            event
                .set("direction",
                     direction == zk2::sim::TraceDirection::Received ? "to_phone" : "from_phone")
                .set("text", text);
            log.add(event);
        });
        std::string error;
        if (!simulator->start(&error)) {
            std::fprintf(stderr, "zk2-host: cannot start the telephone simulator: %s\n",
                         error.c_str());
            releaseHostPrefix(prefix);
            return 2;
        }
        note(log, "telephone simulator on " + simulator->slavePath() + ", " + port +
                      " of the prefix leads to it for this run");
        phone = std::make_unique<SimulatorPhone>(*simulator);
    }
    // A real telephone's conversation, from the provider's trace; the
    // follower stops once the lines are closed, with what closing them wrote.
    std::unique_ptr<SerialTraceFollower> trace;
    if (!prefix.traceFile.empty()) {
        trace = std::make_unique<SerialTraceFollower>(prefix.traceFile, log);
    }
    status = runConsole(options, log, signals, phone.get());
    trace.reset();
    phone.reset();
    simulator.reset();
    releaseHostPrefix(prefix);
#endif
    log.flush();
    if (!options.sequence.empty() && !sequence.write(options.sequence)) {
        std::fprintf(stderr, "zk2-host: cannot write %s\n", options.sequence.c_str());
        status = status != 0 ? status : 2;
    }
    return status;
}
