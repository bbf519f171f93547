// Plays an end-to-end scenario against the Windows build under Wine.
//
// The telephone simulator runs here, on a pseudo-terminal that Wine maps to
// COM1; the Windows host console (zk2-host.exe, loading ZervalisK2.tsp) runs
// under Wine with its commands on standard input and its events as JSON
// lines on standard output. Scenario lines that concern the telephone
// ("phone ...", "expect-phone ...") run here; every other line goes to the
// console, which answers each with a REPLY event whose ok field says whether
// it worked ("expect" lines are checked by the console itself). A "try"
// line goes on whatever its command's REPLY says, as in the native console.
// A "registry" line changes the provider's configuration key from another
// process, as an administrator does on a desk: the runner runs "wine reg"
// in the 64-bit view, against the Wine server the console is using.
//
//   wine_scenario_runner --host zk2-host.exe --library ZervalisK2.tsp
//                        --shim '.../$LIB/libzk2_pty_shim.so' --bits 64|32
//                        --scenario x.scn
//   wine_scenario_runner ... --bench 50      # figures instead of a scenario
//
// With --bench the runner measures, as zk2-bench-e2e does for the native
// build, and prints one figure per line ("wine64_event_latency_p50_us 900"):
//   events    a call offered and released at the telephone, from the moment
//             its line (unpaced: in one write, with the CR that ends it for
//             the provider) is handed to the pseudo-terminal to the
//             LINE_CALLSTATE (OFFERING, IDLE) the console prints;
//   commands  "AT$CAL..." at the telephone, from the moment the command
//             could be written: the console's "call" command, or 100 ms
//             after the telephone's last byte when that is later.
// The console's own way (a pipe, JSON) is part of both figures; its log's
// hold-back (--hold-back) is not.
//
// The configuration is written into the registry view the provider of that
// bitness reads: a 64-bit Windows shows a 32-bit program its Wow6432Node.
//
// Exit status: 0 passed, 1 failed, 77 skipped (wine or the Windows build missing).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/host_console/host_event.h"
#include "tools/host_console/registry_step.h"
#include "tools/simulator/phone_simulator.h"
#include "tools/simulator/script_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

// In a forked child: becomes the program (or ends with 127).
[[noreturn]] void execute(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Runs a program to its end, bounded by timeout(1); its output goes to ours
// unless quiet.
int runProgram(const std::vector<std::string>& command, std::chrono::seconds limit,
               bool quiet = false)
{
    std::vector<std::string> argv = {"timeout", std::to_string(limit.count())};
    argv.insert(argv.end(), command.begin(), command.end());
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (quiet) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execute(argv);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The Windows host console as a child process with pipes.
class Child {
public:
    bool start(const std::vector<std::string>& argv, const std::string& preload)
    {
        int in[2];
        int out[2];
        if (pipe(in) != 0 || pipe(out) != 0) {
            return false;
        }
        pid_ = fork();
        if (pid_ < 0) {
            return false;
        }
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            close(in[1]);
            close(out[0]);
            if (!preload.empty()) {
                setenv("LD_PRELOAD", preload.c_str(), 1);
            }
            execute(argv);
        }
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        return true;
    }

    bool send(const std::string& line)
    {
        const std::string text = line + "\n";
        return write(toChild_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next line the console prints, within the limit.
    bool readLine(std::string& line, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        for (;;) {
            const std::size_t eol = buffer_.find('\n');
            if (eol != std::string::npos) {
                line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                return true;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd pfd{fromChild_, POLLIN, 0};
            if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            char chunk[4096];
            const ssize_t n = read(fromChild_, chunk, sizeof chunk);
            if (n <= 0) {
                closedOutput_ = n == 0;
                return false;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    int finish(std::chrono::seconds limit)
    {
        if (toChild_ >= 0) {
            close(toChild_);
            toChild_ = -1;
        }
        const auto deadline = Clock::now() + limit;
        int status = 0;
        std::string ignored;
        while (Clock::now() < deadline) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                close(fromChild_);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            // Once the output is closed a read returns at once: pause
            // instead, so waiting for the process to end does not spin.
            if (closedOutput_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            } else {
                readLine(ignored, std::chrono::milliseconds(100));
            }
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        close(fromChild_);
        return -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
    std::string buffer_;
    bool closedOutput_ = false;
};

// Reads the console's events until one matches `message` and the given
// field values; false when none does within the limit.
bool awaitEvent(Child& console, const std::string& message,
                const std::vector<std::pair<std::string, std::string>>& fields, HostEvent* found,
                std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    std::string output;
    while (Clock::now() < deadline &&
           console.readLine(output, std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - Clock::now()))) {
        HostEvent event;
        if (!HostEvent::fromJson(output, event) || event.message != message) {
            continue;
        }
        bool all = true;
        for (const auto& [key, value] : fields) {
            all = all && event.get(key) == value;
        }
        if (all) {
            if (found != nullptr) {
                *found = event;
            }
            return true;
        }
    }
    return false;
}

double percentile(std::vector<double> samples, double fraction)
{
    if (samples.empty()) {
        return 0;
    }
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    return samples[index];
}

bool failed(const char* step, int cycle)
{
    std::fprintf(stderr, "bench: %s did not come in cycle %d\n", step, cycle);
    return false;
}

// The figures of --bench; false when a cycle did not finish.
bool runBench(Child& console, zk2::sim::PhoneSimulator& sim, int cycles, int bits)
{
    using namespace std::chrono_literals;
    const auto micros = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    HostEvent reply;
    console.send("open 0");
    if (!awaitEvent(console, "REPLY", {{"command", "open"}, {"ok", "yes"}}, nullptr, 60s)) {
        return failed("the line's opening", 0);
    }
    sim.waitForCommand("AT$STA1", 10s);
    std::vector<double> events;
    std::vector<double> commands;
    // When the telephone handed its line at or after `from` to the tty.
    const auto sentAt = [&sim](std::size_t from) {
        sim.waitForOutputDrained(5s);
        const std::vector<zk2::sim::SentLine> log = sim.sentLog();
        return from < log.size() ? log[from].time : Clock::now();
    };
    sim.setPacing(false);
    for (int i = 0; i < cycles; ++i) {
        HostEvent offered;
        std::size_t from = sim.sentLog().size();
        const int reference = sim.ring("0815", "Meier");
        if (!awaitEvent(console, "LINE_CALLSTATE", {{"state", "OFFERING"}}, &offered, 5s)) {
            return failed("the offered call", i);
        }
        auto seen = Clock::now();
        events.push_back(micros(seen - sentAt(from)));
        const std::string call = offered.get("call");
        from = sim.sentLog().size();
        sim.hangup(reference, "0F");
        if (!awaitEvent(console, "LINE_CALLSTATE", {{"call", call}, {"state", "IDLE"}}, nullptr,
                        5s)) {
            return failed("the released call", i);
        }
        seen = Clock::now();
        events.push_back(micros(seen - sentAt(from)));
        console.send("closecall " + call);
        awaitEvent(console, "REPLY", {{"command", "closecall"}}, nullptr, 5s);
    }
    sim.setPacing(true);
    for (int i = 0; i < cycles; ++i) {
        // The telephone has been silent for longer than the quiet period,
        // so the request alone decides when the command may go.
        sim.waitForOutputDrained(5s);
        std::this_thread::sleep_for(300ms);
        const std::size_t heard = sim.commandCount();
        const auto begun = Clock::now();
        console.send("call 0 200");
        const auto at = sim.waitForCommandFrom(heard, "AT$CAL200", 5s);
        if (!at) {
            return failed("the command at the telephone", i);
        }
        const zk2::sim::ReceivedCommand command = sim.commands().at(*at);
        auto writable = begun;
        if (command.gapSinceLastSentByte) {
            writable = std::max(writable, command.time - *command.gapSinceLastSentByte + 100ms);
        }
        commands.push_back(micros(command.time - writable));
        if (!awaitEvent(console, "REPLY", {{"command", "call"}}, &reply, 5s)) {
            return failed("the call's reply", i);
        }
        const std::string call = reply.get("call");
        awaitEvent(console, "LINE_CALLSTATE", {{"call", call}, {"state", "CONNECTED"}}, nullptr,
                   5s);
        console.send("drop " + call);
        if (!awaitEvent(console, "LINE_CALLSTATE", {{"call", call}, {"state", "IDLE"}}, nullptr,
                        5s)) {
            return failed("the dropped call", i);
        }
        console.send("closecall " + call);
        awaitEvent(console, "REPLY", {{"command", "closecall"}}, nullptr, 5s);
    }
    const std::string name = "wine" + std::to_string(bits) + "_";
    if (events.empty() || commands.empty()) {
        return failed("the figures", 0);
    }
    std::printf("%sevent_latency_p50_us %.0f\n", name.c_str(), percentile(events, 0.5));
    std::printf("%sevent_latency_p99_us %.0f\n", name.c_str(), percentile(events, 0.99));
    std::printf("%scommand_latency_p50_us %.0f\n", name.c_str(), percentile(commands, 0.5));
    std::printf("%scommand_latency_p99_us %.0f\n", name.c_str(), percentile(commands, 0.99));
    console.send("close 0");
    return true;
}

// A telephone plugged in again comes back under a new pseudo-terminal:
// Wine's COM1, its dosdevices link, follows it (as a re-plugged adapter's
// stable name does), so that the provider finds it under the same port.
// `mapped` is the terminal COM1 leads to.
void followReplug(const zk2::sim::PhoneSimulator& sim, std::string& mapped)
{
    const char* winePrefix = std::getenv("WINEPREFIX");
    const std::string path = sim.slavePath();
    if (winePrefix == nullptr || !sim.pluggedIn() || path.empty() || path == mapped)
        return;
    mapped = path;
    const std::string link = std::string(winePrefix) + "/dosdevices/com1";
    const std::string fresh = link + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(path.c_str(), fresh.c_str()) == 0)
        ::rename(fresh.c_str(), link.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    std::string host;
    std::string library;
    std::string shim;
    std::string scenarioPath;
    std::string lineValue = "Zervalis,COM1,100,9600,8N1,3";
    int bits = 64;
    int benchCycles = 0;
    CLI::App app{"Plays a scenario against the Windows build under Wine"};
    app.add_option("--host", host, "zk2-host.exe of the win64 build")->required();
    app.add_option("--library", library, "ZervalisK2.tsp of the win64 build")->required();
    app.add_option("--shim", shim, "the pty modem-line shim to preload into Wine ($LIB for both)")
        ->required();
    app.add_option("--bits", bits, "the bitness of the host console and the provider")
        ->check(CLI::IsMember({32, 64}));
    auto* scenarioOption = app.add_option("--scenario", scenarioPath, "the scenario file");
    app.add_option("--bench", benchCycles, "measure this many cycles instead of a scenario")
        ->check(CLI::Range(1, 100000))
        ->excludes(scenarioOption);
    app.add_option("--line", lineValue, "the Line0 value written into Wine's registry");
    CLI11_PARSE(app, argc, argv);

    if (runProgram({"sh", "-c", "command -v wine >/dev/null"}, std::chrono::seconds(10)) != 0) {
        std::printf("SKIPPED: wine is not installed\n");
        return 77;
    }
    // The shim of this bitness, where the dynamic loader's $LIB leads.
    std::string shimFile = shim;
    const std::size_t token = shimFile.find("$LIB");
    if (token != std::string::npos) {
        shimFile.replace(token, 4, bits == 32 ? "lib/i386-linux-gnu" : "lib/x86_64-linux-gnu");
    }
    for (const std::string& file : {host, library, shimFile}) {
        if (access(file.c_str(), R_OK) != 0) {
            std::printf("SKIPPED: %s is missing (build the win%d preset first)\n", file.c_str(),
                        bits);
            return 77;
        }
    }
    // Wine without its 32-bit part starts a 32-bit program, runs nothing and
    // exits 0.
    if (bits == 32 && access("/usr/lib/wine/wine", X_OK) != 0) {
        std::printf("SKIPPED: no 32-bit Wine (apt-get install wine32:i386)\n");
        return 77;
    }
    std::ifstream scenario(scenarioPath);
    if (benchCycles == 0 && !scenario) {
        std::fprintf(stderr, "cannot read %s\n", scenarioPath.c_str());
        return 1;
    }

    zk2::sim::SimulatorOptions options;
    options.pacing = true;
    zk2::sim::PhoneSimulator sim(options);
    std::string error;
    if (!sim.start(&error)) {
        std::fprintf(stderr, "cannot start the telephone simulator: %s\n", error.c_str());
        return 1;
    }
    std::string mappedTty = sim.slavePath();
    sim.setTraceObserver(
        [benchCycles](zk2::sim::TraceDirection direction, const std::string& text) {
            if (benchCycles == 0 && direction != zk2::sim::TraceDirection::Note) {
                std::printf("  [telephone %s] %s\n",
                            direction == zk2::sim::TraceDirection::Received ? "<-" : "->",
                            text.c_str());
            }
        });
    zk2::sim::ScriptRunner phone(
        sim, [](const std::string& text) { std::printf("  [phone] %s\n", text.c_str()); });

    // Wine: COM1 is the simulator's pseudo-terminal (Wine rewrites
    // dosdevices/com1 from this key when its server starts), and the
    // provider's configuration is in Wine's registry.
    const std::chrono::seconds regLimit(120);
    const std::string keyPath = "Software\\Microsoft\\TSPINTERFACE\\ZervalisK2";
    const std::string key = "HKLM\\" + keyPath;
    // Both builds read the configuration in the 64-bit view.
    const std::string view = "/reg:64";
    runProgram({"wineserver", "-k"}, regLimit, true);
    if (runProgram({"wine", "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v", "COM1", "/d",
                    sim.slavePath(), "/f", "/reg:64"},
                   regLimit) != 0 ||
        runProgram(
            {"wine", "reg", "add", key, "/v", "NumLines", "/t", "REG_DWORD", "/d", "1", "/f", view},
            regLimit) != 0 ||
        runProgram(
            {"wine", "reg", "add", key, "/v", "Line0", "/t", "REG_SZ", "/d", lineValue, "/f", view},
            regLimit) != 0) {
        std::fprintf(stderr, "cannot configure Wine's registry\n");
        return 1;
    }
    runProgram({"wineserver", "-k"}, regLimit, true);
    runProgram({"wineserver", "-w"}, regLimit, true);
    // A server of our own, started before the console, so that what it
    // prints never mixes into the console's output.
    runProgram({"wineserver", "-p5"}, regLimit, true);

    Child console;
    std::vector<std::string> arguments{"wine", host, "--json", "--library", library};
    if (benchCycles > 0) {
        // The log's hold-back (which keeps its order for a reader) is no part
        // of the provider's figures.
        arguments.insert(arguments.end(), {"--hold-back", "0"});
    }
    if (!console.start(arguments, shim)) {
        std::fprintf(stderr, "cannot start the host console under Wine\n");
        return 1;
    }

    if (benchCycles > 0) {
        const bool measured = runBench(console, sim, benchCycles, bits);
        console.send("quit");
        console.finish(std::chrono::seconds(30));
        sim.stop();
        if (!measured) {
            std::fprintf(stderr, "a cycle did not finish\n");
        }
        return measured ? 0 : 1;
    }

    int lineNumber = 0;
    std::string line;
    bool passed = true;
    while (passed && std::getline(scenario, line)) {
        ++lineNumber;
        const std::vector<std::string> words = splitWords(line);
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        std::printf("%s:%d: %s\n", scenarioPath.c_str(), lineNumber, line.c_str());
        if (words[0] == "phone") {
            passed = phone.execute(line.substr(line.find("phone") + 5)) !=
                     zk2::sim::ScriptRunner::Result::Failed;
            followReplug(sim, mappedTty);
            continue;
        }
        if (words[0] == "registry") {
            // The Wine server started above keeps running: wine reg talks to
            // the one the console's provider watches the key through.
            std::string error;
            std::vector<std::string> command = registryStepArguments(
                std::vector<std::string>(words.begin() + 1, words.end()), keyPath, error);
            if (command.empty()) {
                std::printf("  %s\n", error.c_str());
                passed = false;
                continue;
            }
            command.insert(command.begin(), {"wine", "reg"});
            command.push_back(view);
            passed = runProgram(command, regLimit) == 0;
            if (!passed) {
                std::printf("  wine reg failed\n");
            }
            continue;
        }
        if (words[0] == "expect-phone") {
            passed =
                words.size() > 1 && sim.waitForCommand(words[1], std::chrono::milliseconds(10000));
            continue;
        }
        // The console answers a "try" line with its command's REPLY.
        const bool tried = words[0] == "try";
        if (!console.send(line)) {
            passed = false;
            break;
        }
        // The console's first start under Wine can take a while.
        bool replied = false;
        std::string output;
        while (console.readLine(output, std::chrono::milliseconds(60000))) {
            std::printf("  %s\n", output.c_str());
            HostEvent event;
            if (HostEvent::fromJson(output, event) && event.message == "REPLY") {
                replied = true;
                passed = tried || event.get("ok") == "yes";
                break;
            }
        }
        if (!replied) {
            std::printf("  no reply from the console\n");
            passed = false;
        }
    }
    console.send("quit");
    console.finish(std::chrono::seconds(30));
    sim.stop();
    std::printf(passed ? "PASSED %s\n" : "FAILED %s at line %d\n", scenarioPath.c_str(),
                lineNumber);
    return passed ? 0 : 1;
}
