// zk2-phone-sim: plays a Zervalis K2i telephone on a pseudo-terminal or a
// tty, driven by a person on stdin or by a script file.

#include <CLI/CLI.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

#include "tools/simulator/phone_simulator.h"
#include "tools/simulator/script_runner.h"

using namespace zk2::sim;

namespace {

// Keeps each line whole when the observers and the script runner print at the same time.
std::mutex printMutex;

// The signal thread outlives main's simulator: once main has let it go, a
// late signal must not touch it.
std::mutex endMutex;
bool simulatorGone = false;

void printLine(const std::string& text)
{
    std::lock_guard<std::mutex> lock(printMutex);
    std::cout << text << std::endl;
}

std::string timestamp()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm local{};
    // Fills the caller's own struct, where localtime would share one static buffer between
    // threads.
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return text;
}

// The serial conversation reads as in the host console: the arrow points
// the way the bytes went, between the same two names.
const char* arrow(TraceDirection direction)
{
    switch (direction) {
    case TraceDirection::Received:
        return "PC -> telephone ";
    case TraceDirection::Sent:
        return "PC <- telephone ";
    case TraceDirection::Note:
        return "             ** ";
    }
    return "";
}

}  // namespace

int main(int argc, char** argv)
{
    SimulatorOptions options;
    std::string script;
    std::string remote = "answer";
    // The delays are parsed as plain numbers and turned back into durations after parsing.
    // Starting from the values in options keeps the defaults shown by --help equal to those really
    // used.
    long answerDelayMs = options.answerDelay.count();
    long remoteDelayMs = options.remoteAnswerDelay.count();
    bool noPacing = false;
    bool quiet = false;
    bool ungated = false;
    bool keepRunning = false;
    long nearQuietMs = 0;

    CLI::App app{"Zervalis K2i telephone simulator: plays the telephone's side of the serial line"};
    app.add_option("--device", options.device, "use this tty instead of a new pseudo-terminal");
    app.add_option("--link", options.linkPath,
                   "make a symbolic link to the tty, e.g. $ZK2_PREFIX/dosdevices/com1");
    app.add_option("--baud", options.baudRate, "line speed for pacing")->capture_default_str();
    app.add_option("--format", options.format, "character format, e.g. 8N1, 7E2")
        ->capture_default_str();
    app.add_flag("--no-pacing", noPacing, "send at full speed");
    app.add_option("--answer-delay", answerDelayMs, "ms before the telephone answers a command")
        ->capture_default_str();
    app.add_option("--firmware", options.firmware, "firmware version")->capture_default_str();
    app.add_option("--ident", options.identification,
                   "full identification text (default: the version)");
    app.add_option("--suffix", options.conferenceSuffix, "conference suffix")
        ->capture_default_str();
    app.add_option("--remote", remote, "remote parties: answer, busy, reject, congestion, noanswer")
        ->check(CLI::IsMember({"answer", "busy", "reject", "congestion", "noanswer"}))
        ->capture_default_str();
    app.add_option("--remote-delay", remoteDelayMs, "ms a remote party rings before it acts")
        ->capture_default_str();
    app.add_option("--remote-name", options.remoteName, "name remote parties announce");
    app.add_flag("--events-without-status", ungated, "report events before AT$STA1 too");
    // The range starts at 1, so 0 can go on meaning that the option was not given.
    app.add_option("--chatter-near-quiet", nearQuietMs,
                   "talk (a state report of each call) at a random instant within 1 ms of this "
                   "many ms of silence, every time")
        ->check(CLI::Range(1L, 60000L));
    app.add_option("--script", script, "run this script instead of reading stdin");
    app.add_flag("-q,--quiet", quiet, "do not print the traffic");
    app.add_flag("--keep-running", keepRunning,
                 "after the script or stdin ends, go on answering until SIGINT/SIGTERM");
    app.set_version_flag("--version", std::string("zk2-phone-sim ") + ZK2_VERSION_TEXT);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {
        return app.exit(done);  // --help, --version
    } catch (const CLI::ParseError& wrong) {
        app.exit(wrong);
        return 2;  // a usage error, as everywhere
    }
    // The folder of --link must be there: an unset variable in
    // "$ZK2_PREFIX/dosdevices/com1" must not make folders at the root.
    if (!options.linkPath.empty()) {
        // Keeps everything up to the last slash: "/dosdevices/com1" gives "/dosdevices/". For a
        // bare "com1" rfind returns npos, npos + 1 wraps to 0, and the empty folder skips the
        // check, since the link then goes into the current directory.
        const std::string folder = options.linkPath.substr(0, options.linkPath.rfind('/') + 1);
        struct stat info {};
        if (!folder.empty() && (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
            std::cerr << "zk2-phone-sim: --link " << options.linkPath << ": the folder " << folder
                      << " does not exist"
                      << (folder == "/dosdevices/"
                              ? " (is ZK2_PREFIX unset? the prefix is $HOME/.zervalisk2 then)"
                              : "")
                      << "; create it first (mkdir -p " << folder << ")" << std::endl;
            return 2;
        }
    }
    // Opened here just as a test, so that a mistyped path ends the program before a tty or a link
    // is made.
    if (!script.empty() && !std::ifstream(script)) {
        std::cerr << "zk2-phone-sim: cannot read the script " << script << std::endl;
        return 2;
    }
    // Names are typed in UTF-8; the telephone sends Windows-1252.
    if (const auto name = ScriptRunner::toWire(options.remoteName)) {
        options.remoteName = *name;
    } else {
        std::cerr << "zk2-phone-sim: --remote-name " << ScriptRunner::notOnWire(options.remoteName)
                  << std::endl;
        return 2;
    }

    options.pacing = !noPacing;
    options.answerDelay = std::chrono::milliseconds(answerDelayMs);
    options.remoteAnswerDelay = std::chrono::milliseconds(remoteDelayMs);
    options.eventsNeedStatus = !ungated;
    remoteBehaviourNamed(remote, options.remoteBehaviour);

    // SIGINT/SIGTERM end the program through one thread that removes the
    // symbolic link and closes the tty first.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before any thread is started, because new threads inherit this mask. A thread with
    // the signals unblocked could take SIGINT with its default action and end the process before
    // the link is removed. sigwait also needs them blocked.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    PhoneSimulator simulator(options);
    // The observers are set before start, so the first traffic is printed too. Received lines are
    // left out of the trace because the command observer prints them with their timing; without
    // the test they would appear twice.
    if (!quiet) {
        // Commands are printed with the silence before them.
        simulator.setTraceObserver([](TraceDirection direction, const std::string& text) {
            if (direction != TraceDirection::Received)
                printLine(timestamp() + " " + arrow(direction) + text);
        });
        simulator.setCommandObserver([](const ReceivedCommand& command) {
            printLine(timestamp() + " " + arrow(TraceDirection::Received) +
                      describeCommand(command));
        });
    }
    std::string error;
    if (!simulator.start(&error)) {
        std::cerr << "zk2-phone-sim: " << error << std::endl;
        return 2;
    }
    if (nearQuietMs > 0) {
        Chatter nearQuiet;
        nearQuiet.interval = std::chrono::milliseconds(nearQuietMs);
        nearQuiet.nearQuiet = true;
        simulator.setChatter(nearQuiet);
    }
    printLine("telephone on " + simulator.slavePath() +
              (options.linkPath.empty() ? "" : " (" + options.linkPath + ")"));

    // Waits for one signal, then stops the simulator and ends the process with the lock still
    // held, so main cannot destroy the simulator meanwhile. _Exit skips destructors and exit
    // handlers, which would otherwise run while other threads are still working. The exit status
    // is 128 plus the signal number: 130 for SIGINT, 143 for SIGTERM.
    auto endOnSignal = [&simulator, signals] {
        int received = 0;
        sigwait(&signals, &received);
        std::lock_guard<std::mutex> lock(endMutex);
        // Main is already on its way out and its own exit status stands.
        if (simulatorGone)
            return;
        simulator.stop();
        std::_Exit(128 + received);
    };
    // Detached because sigwait may never return, and a join would then keep main from ending. The
    // thread runs its own copy of the closure, but the simulator in it is still a reference, hence
    // the flag and the lock.
    std::thread(endOnSignal).detach();

    ScriptRunner runner(simulator, printLine);
    ScriptRunner::Result result;
    if (!script.empty()) {
        std::ifstream in(script);
        if (!in) {
            std::cerr << "zk2-phone-sim: cannot read " << script << std::endl;
            return 2;
        }
        result = runner.runScript(in, true);
    } else {
        if (!quiet)
            printLine("type help for the commands");
        result = runner.runScript(std::cin, false);
    }
    // Quit ends the program even with --keep-running; a failed script does not.
    if (keepRunning && result != ScriptRunner::Result::Quit) {
        printLine("script done; answering until SIGINT/SIGTERM");
        // Now two threads wait for the same signals. One signal wakes one of them, and either one
        // ends the whole process. The call does not return here, because simulatorGone is set
        // further down in this same thread.
        endOnSignal();
    }
    // Closing the pty hangs the line up, and the kernel drops what the PC
    // has not read yet: give it a moment to take the last lines.
    if (simulator.waitForOutputDrained(std::chrono::seconds(2)))
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // If the signal thread got the lock first, main blocks here until _Exit ends the process.
    // Otherwise the flag is set before the lock is released, and the lock, declared last, is
    // released before the simulator is destroyed.
    std::lock_guard<std::mutex> lock(endMutex);
    simulator.stop();
    simulatorGone = true;
    // Status 1 is kept for a failed script file; a failure in commands read from stdin still ends
    // with 0. Startup errors have returned 2 before this point.
    return result == ScriptRunner::Result::Failed && !script.empty() ? 1 : 0;
}
