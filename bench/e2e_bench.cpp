// zk2-bench-e2e: end-to-end figures of the provider against simulated
// telephones, one figure per line on standard output.
//
//   zk2-bench-e2e --lines 1          # event_latency_p50_us 85 ...
//   zk2-bench-e2e --lines 32         # scale_event_latency_p50_us ...
//
// The provider runs behind its exported TSPI functions with a recording
// stand-in for the telephony service; each line has its own simulated
// telephone on a pseudo-terminal. In order:
//   memory    resident memory the open lines added, per line;
//   idle      context switches per second of the provider's threads while
//             every line is open and every telephone silent;
//   events    a call offered and released at the telephone, from the moment
//             the telephone's message is handed to the simulator to the
//             LINE_CALLSTATE (OFFERING, IDLE) at the stand-in; the simulator
//             writes without pacing, so the figure is the provider's own
//             time and not the 1 ms per character of a 9600 baud line;
//   commands  lineMakeCall to "AT$CAL..." at the telephone, less the 100 ms
//             of silence every command waits for; the simulator paces its
//             answers as a 9600 baud line does, and each call is made once
//             the telephone's last answer has been read, so that the quiet
//             period starts with the request.
// With more than one line every line runs its cycles at the same time, and
// the figures' names start with "scale_". Exit status 1 when the desk cannot
// be set up or a cycle did not finish.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_desk.h"
#include "bench/latency_samples.h"
#include "bench/process_census.h"
#include "bench/service_stand_in.h"
#include "bench/tspi_exports.h"

namespace {

using namespace std::chrono_literals;
using bench::Clock;

constexpr auto kWaitLimit = 5s;
// The silence the telephone needs before each command, which every command
// waits for before it is written.
constexpr auto kQuietFloor = 100ms;
constexpr auto kSettleTime = 300ms;
constexpr auto kReadTime = 20ms;

struct Options {
    std::size_t lines = 1;
    int events = 200;
    int calls = 60;
    int idleMs = 3000;
};

class FigurePrinter {
public:
    explicit FigurePrinter(std::string prefix)
        : prefix_(std::move(prefix))
    {
    }
    void print(const std::string& name, double value) const
    {
        std::printf("%s%s %.*f\n", prefix_.c_str(), name.c_str(),
                    value == static_cast<long long>(value) ? 0 : 1, value);
        std::fflush(stdout);
    }

private:
    std::string prefix_;
};

// Runs cycle(line) `count` times on every line at once; false when a cycle failed.
bool onEveryLine(std::size_t lines, int count, const std::function<bool(std::size_t)>& cycle)
{
    std::atomic<bool> ok{true};
    std::vector<std::thread> drivers;
    for (std::size_t line = 0; line < lines; ++line) {
        drivers.emplace_back([&, line] {
            for (int i = 0; i < count && ok; ++i) {
                if (!cycle(line))
                    ok = false;
            }
        });
    }
    for (auto& driver : drivers)
        driver.join();
    return ok;
}

bool fail(const std::string& what)
{
    std::cerr << "zk2-bench-e2e: " << what << '\n';
    return false;
}

// An incoming call offered and released at the telephone.
bool eventCycle(bench::BenchDesk& desk, std::size_t line, std::size_t& announced,
                bench::LatencySamples& samples)
{
    bench::ServiceStandIn& service = bench::ServiceStandIn::instance();
    zk2::sim::PhoneSimulator& phone = desk.phone(line);
    const HTAPILINE htLine = bench::ServiceStandIn::lineHandle(line);
    const Clock::time_point rung = Clock::now();
    const int reference = phone.ring("0815", "Meier");
    if (reference < 0)
        return fail("the telephone cannot ring");
    const auto call = service.waitForAnnounced(htLine, ++announced, kWaitLimit);
    const auto offered =
        call ? service.waitForState(htLine, call->htCall, LINECALLSTATE_OFFERING, kWaitLimit)
             : std::nullopt;
    if (!offered)
        return fail("no LINE_CALLSTATE OFFERING on line " + std::to_string(line));
    samples.add(*offered - rung);

    const Clock::time_point released = Clock::now();
    phone.hangup(reference, "0F");
    const auto idle = service.waitForState(htLine, call->htCall, LINECALLSTATE_IDLE, kWaitLimit);
    if (!idle)
        return fail("no LINE_CALLSTATE IDLE on line " + std::to_string(line));
    samples.add(*idle - released);
    TSPI_lineCloseCall(call->hdCall);
    service.forget(htLine, call->htCall);
    return true;
}

// A call made by TAPI and dropped again once the telephone has taken it.
bool commandCycle(bench::BenchDesk& desk, std::size_t line, std::atomic<DRV_REQUESTID>& lastRequest,
                  bench::LatencySamples& samples)
{
    bench::ServiceStandIn& service = bench::ServiceStandIn::instance();
    zk2::sim::PhoneSimulator& phone = desk.phone(line);
    const HTAPILINE htLine = bench::ServiceStandIn::lineHandle(line);
    // The telephone has said all it had to say and the provider has read it,
    // so the command waits for the quiet period alone.
    phone.waitForOutputDrained(kWaitLimit);
    std::this_thread::sleep_for(kReadTime);
    const HTAPICALL htCall = service.ownCallHandle();
    HDRVCALL hdCall{};
    const DRV_REQUESTID makeID = ++lastRequest;
    const std::size_t from = phone.commandCount();
    const Clock::time_point asked = Clock::now();
    if (TSPI_lineMakeCall(makeID, desk.hdLine(line), htCall, &hdCall, u"4711", 0, nullptr) !=
        static_cast<LONG>(makeID))
        return fail("lineMakeCall refused on line " + std::to_string(line));
    const auto sent = phone.waitForCommandFrom(from, "AT$CAL*", kWaitLimit);
    if (!sent)
        return fail("no AT$CAL at telephone " + std::to_string(line));
    samples.add(phone.commands().at(*sent).time - asked - kQuietFloor);
    if (service.waitForCompletion(makeID, kWaitLimit) != 0)
        return fail("lineMakeCall did not complete on line " + std::to_string(line));

    const DRV_REQUESTID dropID = ++lastRequest;
    if (TSPI_lineDrop(dropID, hdCall, nullptr, 0) != static_cast<LONG>(dropID) ||
        service.waitForCompletion(dropID, kWaitLimit) != 0 ||
        !service.waitForState(htLine, htCall, LINECALLSTATE_IDLE, kWaitLimit))
        return fail("lineDrop did not end the call on line " + std::to_string(line));
    TSPI_lineCloseCall(hdCall);
    service.forget(htLine, htCall);
    return true;
}

int run(const Options& options)
{
    const FigurePrinter figures(options.lines > 1 ? "scale_" : "");
    zk2::sim::SimulatorOptions phoneOptions;
    phoneOptions.pacing = false;
    phoneOptions.remoteBehaviour = zk2::sim::RemoteBehaviour::NoAnswer;
    bench::BenchDesk desk(options.lines, phoneOptions);
    std::string error;
    if (!desk.startPhones(error) || !desk.startProvider(error)) {
        fail(error);
        return 1;
    }

    const std::set<long> threadsBefore = bench::threadIds();
    const std::uint64_t residentBefore = bench::residentKiB();
    const Clock::time_point openFrom = Clock::now();
    for (std::size_t line = 0; line < options.lines; ++line) {
        if (desk.open(line) != 0) {
            fail("TSPI_lineOpen failed for line " + std::to_string(line));
            return 1;
        }
    }
    const auto openTime = Clock::now() - openFrom;
    const std::uint64_t residentAfter = bench::residentKiB();
    std::set<long> providerThreads;
    const std::set<long> threadsAfter = bench::threadIds();
    std::set_difference(threadsAfter.begin(), threadsAfter.end(), threadsBefore.begin(),
                        threadsBefore.end(), std::inserter(providerThreads, providerThreads.end()));
    if (options.lines > 1)
        figures.print("lines", static_cast<double>(options.lines));
    figures.print("provider_threads", static_cast<double>(providerThreads.size()));
    figures.print("line_open_ms", std::chrono::duration<double, std::milli>(openTime).count() /
                                      static_cast<double>(options.lines));
    figures.print(
        "memory_per_line_kib",
        static_cast<double>(residentAfter > residentBefore ? residentAfter - residentBefore : 0) /
            static_cast<double>(options.lines));

    // What the telephones still had to say to the open is read before the
    // lines are watched.
    for (std::size_t line = 0; line < options.lines; ++line)
        desk.phone(line).waitForOutputDrained(kWaitLimit);
    std::this_thread::sleep_for(kSettleTime);
    const std::uint64_t switchesBefore = bench::contextSwitches(providerThreads);
    const Clock::time_point idleFrom = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(options.idleMs));
    const double idleSeconds = std::chrono::duration<double>(Clock::now() - idleFrom).count();
    figures.print("idle_ctxt_switches_per_s",
                  static_cast<double>(bench::contextSwitches(providerThreads) - switchesBefore) /
                      idleSeconds);

    bench::LatencySamples events;
    std::vector<std::size_t> announced(options.lines, 0);
    if (!onEveryLine(options.lines, options.events, [&](std::size_t line) {
            return eventCycle(desk, line, announced[line], events);
        }))
        return 1;
    figures.print("event_latency_p50_us", static_cast<double>(events.percentileMicros(50)));
    figures.print("event_latency_p99_us", static_cast<double>(events.percentileMicros(99)));

    for (std::size_t line = 0; line < options.lines; ++line)
        desk.phone(line).setPacing(true);
    bench::LatencySamples commands;
    std::atomic<DRV_REQUESTID> lastRequest{0};
    if (!onEveryLine(options.lines, options.calls, [&](std::size_t line) {
            return commandCycle(desk, line, lastRequest, commands);
        }))
        return 1;
    figures.print("command_latency_p50_us", static_cast<double>(commands.percentileMicros(50)));
    figures.print("command_latency_p99_us", static_cast<double>(commands.percentileMicros(99)));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app{"End-to-end figures of the provider against simulated telephones"};
    app.add_option("--lines", options.lines, "lines, each with its own telephone")
        ->check(CLI::Range(std::size_t{1}, bench::ServiceStandIn::kMaxLines));
    app.add_option("--events", options.events, "incoming calls offered and released per line")
        ->check(CLI::Range(1, 100000));
    app.add_option("--calls", options.calls, "calls made and dropped per line")
        ->check(CLI::Range(1, 100000));
    app.add_option("--idle-ms", options.idleMs, "how long the idle lines are watched")
        ->check(CLI::Range(100, 600000));
    CLI11_PARSE(app, argc, argv);
    return run(options);
}
