// zk2-bench-lifecycle: how long the provider takes to start with many
// configured lines and to shut down with many open lines, one figure per
// line on standard output.
//
//   zk2-bench-lifecycle                    # provider_init_128_lines_ms 1.2 ...
//   zk2-bench-lifecycle --rounds 1 --init-lines 8 --shutdown-lines 2
//
// The provider runs behind its exported TSPI functions with a recording
// stand-in for the telephony service, as in zk2-bench-e2e. Each figure is
// the longest of --rounds rounds, each on a fresh prefix:
//   init      TSPI_providerInit with --init-lines lines configured in the
//             registry file (enumerated before, never opened)
//             -> provider_init_<n>_lines_ms;
//   shutdown  --shutdown-lines lines open on as many simulated telephones
//             (paced at 9600 baud, silent for longer than the quiet period
//             every command waits for), then TSPI_providerShutdown, which
//             closes them all -> shutdown_<n>_lines_ms.
// Exit status 1 when a desk cannot be set up or a line does not open.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_desk.h"
#include "bench/service_stand_in.h"

namespace {

using namespace std::chrono_literals;
using bench::Clock;

constexpr auto kWaitLimit = 5s;
constexpr auto kSettleTime = 150ms;

struct Options {
    int rounds = 3;
    std::size_t initLines = 128;
    std::size_t shutdownLines = 32;
};

double millis(Clock::duration time)
{
    return std::chrono::duration<double, std::milli>(time).count();
}

bool fail(const std::string& what)
{
    std::cerr << "zk2-bench-lifecycle: " << what << '\n';
    return false;
}

// TSPI_providerInit of a provider whose registry configures `lines` lines.
bool initRound(std::size_t lines, Clock::duration& took)
{
    bench::BenchDesk desk(lines, {});
    std::string error;
    if (!desk.startPrefix(error))
        return fail(error);
    if (!desk.startProvider(error))
        return fail(error);
    took = desk.providerInitTime();
    return true;
}

// TSPI_providerShutdown with `lines` lines open.
bool shutdownRound(std::size_t lines, Clock::duration& took)
{
    zk2::sim::SimulatorOptions phoneOptions;  // paced at 9600 baud 8N1
    bench::BenchDesk desk(lines, phoneOptions);
    std::string error;
    if (!desk.startPhones(error) || !desk.startProvider(error))
        return fail(error);
    // The lines open at once, as many TAPI threads would open them.
    std::atomic<bool> opened{true};
    std::vector<std::thread> openers;
    for (std::size_t line = 0; line < lines; ++line)
        openers.emplace_back([&, line] {
            if (desk.open(line) != 0 ||
                !desk.phone(line).waitForCommandFrom(0, "AT$STA1", kWaitLimit))
                opened = false;
        });
    for (auto& opener : openers)
        opener.join();
    if (!opened)
        return fail("a line does not open");
    for (std::size_t line = 0; line < lines; ++line)
        desk.phone(line).waitForOutputDrained(kWaitLimit);
    std::this_thread::sleep_for(kSettleTime);

    const std::vector<std::size_t> heard = [&] {
        std::vector<std::size_t> counts;
        for (std::size_t line = 0; line < lines; ++line)
            counts.push_back(desk.phone(line).commandCount());
        return counts;
    }();
    const Clock::time_point from = Clock::now();
    if (desk.shutdown() != 0)
        return fail("TSPI_providerShutdown failed");
    took = Clock::now() - from;
    for (std::size_t line = 0; line < lines; ++line) {
        if (!desk.phone(line).waitForCommandFrom(heard[line], "AT$STA0", 0ms))
            std::cerr << "zk2-bench-lifecycle: line " << line << " closed without AT$STA0\n";
    }
    return true;
}

int run(const Options& options)
{
    Clock::duration init{0};
    Clock::duration shutdown{0};
    for (int round = 0; round < options.rounds; ++round) {
        Clock::duration took{0};
        if (!initRound(options.initLines, took))
            return 1;
        init = std::max(init, took);
    }
    std::printf("provider_init_%zu_lines_ms %.2f\n", options.initLines, millis(init));
    std::fflush(stdout);
    for (int round = 0; round < options.rounds; ++round) {
        Clock::duration took{0};
        if (!shutdownRound(options.shutdownLines, took))
            return 1;
        shutdown = std::max(shutdown, took);
    }
    std::printf("shutdown_%zu_lines_ms %.1f\n", options.shutdownLines, millis(shutdown));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app{"How long the provider takes to start and to shut down with many lines"};
    app.add_option("--rounds", options.rounds, "rounds of each; the longest counts")
        ->check(CLI::Range(1, 100))
        ->capture_default_str();
    app.add_option("--init-lines", options.initLines, "lines configured for providerInit")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1000}))
        ->capture_default_str();
    app.add_option("--shutdown-lines", options.shutdownLines, "lines open at providerShutdown")
        ->check(CLI::Range(std::size_t{1}, bench::ServiceStandIn::kMaxLines))
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    return run(options);
}
