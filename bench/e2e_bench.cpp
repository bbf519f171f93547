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
//             the line's CR, which ends it for the provider, is handed to the
//             pseudo-terminal to the LINE_CALLSTATE (OFFERING, IDLE) at the
//             stand-in; the simulator writes without pacing here (the whole
//             line in one write), so the figure is the provider's own time
//             and not the 1 ms per character of a 9600 baud line;
//   commands  lineMakeCall to "AT$CAL..." at the telephone, from the moment
//             the command could be written: the request, or 100 ms after
//             the telephone's last byte when that is later (the silence
//             every command waits for). The simulator paces its answers as
//             a 9600 baud line does and answers at once; every other call
//             is made the moment the telephone's last answer has left it,
//             the others once it has been silent for longer than 100 ms.
//             The round trip lineMakeCall -> its completion (the telephone's
//             "USE<r>") of the former, divided by its physical floor of
//             100 ms and 1.04 ms per byte of "AT$CAL4711" CR LF and
//             "USE0" CR LF at 9600 baud 8N1 -> command_round_trip_vs_floor_;
//             the pseudo-terminal carries the command's own bytes at once,
//             so the round trip counts them at 1.04 ms each, as the line
//             takes them before the telephone can answer.
// With more than one line every line runs its cycles at the same time, and
// the figures' names start with "scale_". Exit status 1 when the desk cannot
// be set up or a cycle did not finish.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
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
// Longer than the quiet period: the request alone decides when.
constexpr auto kLongSilence = kQuietFloor + 50ms;
// One byte at 9600 baud 8N1 (a start bit, 8 data bits, a stop bit).
constexpr auto kByteTime = std::chrono::nanoseconds(10 * 1000000000LL / 9600);
constexpr const char* kCalledNumber = "4711";
// The bytes of the command and of the telephone's answer that completes it.
constexpr long kCommandBytes = sizeof "AT$CAL4711\r\n" - 1;
constexpr long kRoundTripBytes = kCommandBytes + sizeof "USE0\r\n" - 1;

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

    const std::string& prefix() const { return prefix_; }

private:
    std::string prefix_;
};

// Runs cycle(line, i) for i = 0 .. count-1 on every line at once; false
// when a cycle failed.
bool onEveryLine(std::size_t lines, int count, const std::function<bool(std::size_t, int)>& cycle)
{
    std::atomic<bool> ok{true};
    std::vector<std::thread> drivers;
    for (std::size_t line = 0; line < lines; ++line) {
        drivers.emplace_back([&, line] {
            for (int i = 0; i < count && ok; ++i) {
                if (!cycle(line, i))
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

// When the telephone handed the first line starting with `start` that it
// sent after its first `from` lines to the pseudo-terminal. Unpaced, a line
// leaves in one write, its CR with it.
std::optional<Clock::time_point> sentAt(zk2::sim::PhoneSimulator& phone, std::size_t from,
                                        const std::string& start)
{
    phone.waitForOutputDrained(kWaitLimit);
    const std::vector<zk2::sim::SentLine> log = phone.sentLog();
    for (std::size_t i = from; i < log.size(); ++i) {
        if (log[i].text.rfind(start, 0) == 0)
            return log[i].time;
    }
    return std::nullopt;
}

// An incoming call offered and released at the telephone.
bool eventCycle(bench::BenchDesk& desk, std::size_t line, std::size_t& announced,
                bench::LatencySamples& samples)
{
    bench::ServiceStandIn& service = bench::ServiceStandIn::instance();
    zk2::sim::PhoneSimulator& phone = desk.phone(line);
    const HTAPILINE htLine = bench::ServiceStandIn::lineHandle(line);
    std::size_t sentBefore = phone.sentLog().size();
    const int reference = phone.ring("0815", "Meier");
    if (reference < 0)
        return fail("the telephone cannot ring");
    const std::string ref = std::to_string(reference);
    const auto call = service.waitForAnnounced(htLine, ++announced, kWaitLimit);
    const auto offered =
        call ? service.waitForState(htLine, call->htCall, LINECALLSTATE_OFFERING, kWaitLimit)
             : std::nullopt;
    const auto rung = sentAt(phone, sentBefore, "CAL" + ref);
    if (!offered || !rung)
        return fail("no LINE_CALLSTATE OFFERING on line " + std::to_string(line));
    samples.add(*offered - *rung);

    sentBefore = phone.sentLog().size();
    phone.hangup(reference, "0F");
    const auto idle = service.waitForState(htLine, call->htCall, LINECALLSTATE_IDLE, kWaitLimit);
    const auto released = sentAt(phone, sentBefore, "REL" + ref);
    if (!idle || !released)
        return fail("no LINE_CALLSTATE IDLE on line " + std::to_string(line));
    samples.add(*idle - *released);
    TSPI_lineCloseCall(call->hdCall);
    service.forget(htLine, call->htCall);
    return true;
}

// What the command cycles measure.
struct CommandSamples {
    bench::LatencySamples latency;  // could be written -> first byte at the telephone
    bench::LatencySamples roundTrip;
    std::vector<double> vsFloor;  // round trip / physical floor
    std::mutex mutex;
};

// A call made by TAPI and dropped again once the telephone has taken it.
// In even cycles the request comes the moment the telephone's last answer
// has left it, in odd ones after a silence longer than the quiet period.
bool commandCycle(bench::BenchDesk& desk, std::size_t line, int cycle,
                  std::atomic<DRV_REQUESTID>& lastRequest, CommandSamples& samples)
{
    bench::ServiceStandIn& service = bench::ServiceStandIn::instance();
    zk2::sim::PhoneSimulator& phone = desk.phone(line);
    const HTAPILINE htLine = bench::ServiceStandIn::lineHandle(line);
    phone.waitForOutputDrained(kWaitLimit);
    const bool afterAnswer = cycle % 2 == 0;
    if (!afterAnswer)
        std::this_thread::sleep_for(kLongSilence);
    const HTAPICALL htCall = service.ownCallHandle();
    HDRVCALL hdCall{};
    const DRV_REQUESTID makeID = ++lastRequest;
    const std::size_t from = phone.commandCount();
    const Clock::time_point asked = Clock::now();
    if (TSPI_lineMakeCall(makeID, desk.hdLine(line), htCall, &hdCall, u"4711", 0, nullptr) !=
        static_cast<LONG>(makeID))
        return fail("lineMakeCall refused on line " + std::to_string(line));
    const auto sent =
        phone.waitForCommandFrom(from, std::string("AT$CAL") + kCalledNumber, kWaitLimit);
    if (!sent)
        return fail("no AT$CAL at telephone " + std::to_string(line));
    const zk2::sim::ReceivedCommand command = phone.commands().at(*sent);
    Clock::time_point writable = asked;
    if (command.gapSinceLastSentByte)
        writable = std::max(writable, command.time - *command.gapSinceLastSentByte + kQuietFloor);
    samples.latency.add(command.time - writable);
    if (service.waitForCompletion(makeID, kWaitLimit) != 0)
        return fail("lineMakeCall did not complete on line " + std::to_string(line));
    if (afterAnswer) {
        const Clock::duration roundTrip =
            *service.completedAt(makeID) - asked + kByteTime * kCommandBytes;
        samples.roundTrip.add(roundTrip);
        const auto floor = kQuietFloor + kByteTime * kRoundTripBytes;
        std::lock_guard<std::mutex> lock(samples.mutex);
        samples.vsFloor.push_back(std::chrono::duration<double>(roundTrip).count() /
                                  std::chrono::duration<double>(floor).count());
    }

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
    if (!onEveryLine(options.lines, options.events, [&](std::size_t line, int) {
            return eventCycle(desk, line, announced[line], events);
        }))
        return 1;
    figures.print("event_latency_p50_us", static_cast<double>(events.percentileMicros(50)));
    figures.print("event_latency_p99_us", static_cast<double>(events.percentileMicros(99)));

    for (std::size_t line = 0; line < options.lines; ++line) {
        desk.phone(line).setPacing(true);
        desk.phone(line).setAnswerDelay(0ms);
    }
    CommandSamples commands;
    std::atomic<DRV_REQUESTID> lastRequest{0};
    if (!onEveryLine(options.lines, options.calls, [&](std::size_t line, int cycle) {
            return commandCycle(desk, line, cycle, lastRequest, commands);
        }))
        return 1;
    figures.print("command_latency_p50_us",
                  static_cast<double>(commands.latency.percentileMicros(50)));
    figures.print("command_latency_p99_us",
                  static_cast<double>(commands.latency.percentileMicros(99)));
    figures.print("command_round_trip_p50_us",
                  static_cast<double>(commands.roundTrip.percentileMicros(50)));
    std::sort(commands.vsFloor.begin(), commands.vsFloor.end());
    const auto ratio = [&](double p) {
        if (commands.vsFloor.empty())
            return 0.0;
        const auto rank = static_cast<std::size_t>(
            std::ceil(p / 100.0 * static_cast<double>(commands.vsFloor.size())));
        return commands.vsFloor[std::max<std::size_t>(rank, 1) - 1];
    };
    std::printf("%scommand_round_trip_vs_floor_p50 %.3f\n", figures.prefix().c_str(), ratio(50));
    std::printf("%scommand_round_trip_vs_floor_p99 %.3f\n", figures.prefix().c_str(), ratio(99));
    std::fflush(stdout);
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
