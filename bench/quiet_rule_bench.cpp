// zk2-bench-quiet: whether the provider keeps the telephone's silence rule
// against telephones that start talking at random instants near the end of
// every quiet period, one figure per line on standard output.
//
//   zk2-bench-quiet                        # quiet_rule_violations 0 ...
//   zk2-bench-quiet --lines 2 --commands 12
//
// The provider runs behind its exported TSPI functions with a recording
// stand-in for the telephony service, as in zk2-bench-e2e; --lines lines,
// each on its own simulated telephone paced at 9600 baud. Once the lines
// are open each telephone says "OK" each time it has been silent for about
// 100 ms: at a random instant within 1 ms of that mark after its own last
// byte, an answer's as well as its own chatter's. So before every command
// the writer, having seen 100 ms of silence, races a telephone that is about
// to talk. Every line makes a call and drops it (two commands, "AT$CAL" and
// "AT$REL") over and over, all lines at once, until the telephones have
// received --commands commands.
// At the provider:
//   quiet_rule_violations     commands written although the reader had
//                             taken bytes after the writer's last look at the
//                             wire (a command written while the port held
//                             unread input is never written at all).
// At the telephones (when their last byte left, when a command arrived):
//   quiet_rule_crossings_at_telephone  commands that arrived while the
//                             telephone was sending or less than 100 ms after
//                             its last byte (the open's and the close's
//                             commands included): beyond the violations,
//                             talk that began within the port's own latency
//                             after the write;
//   quiet_rule_commands       the commands received;
//   quiet_rule_min_gap_us     the shortest silence before any of them;
//   quiet_rule_failed_requests  lineMakeCall and lineDrop requests that
//                             failed (the telephone never left a quiet
//                             period long enough).
// Exit status 1 when the desk cannot be set up or a step did not happen.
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
#include "bench/tspi_exports.h"
#include "link/command_queue.h"

namespace {

using namespace std::chrono_literals;
using bench::Clock;

constexpr auto kWaitLimit = 8s;
constexpr auto kQuietRule = 100ms;
// What the telephones say of their own accord; the provider reads it and
// has nothing to do about it.
constexpr const char* kChatterLine = "OK";
// Commands shown in the details that came too early.
constexpr std::size_t kEarlyShown = 8;

struct Options {
    std::size_t lines = 10;
    std::size_t commands = 1000;
};

bool fail(const std::string& what)
{
    std::cerr << "zk2-bench-quiet: " << what << '\n';
    return false;
}

std::size_t received(bench::BenchDesk& desk)
{
    std::size_t count = 0;
    for (std::size_t line = 0; line < desk.lineCount(); ++line)
        count += desk.phone(line).commandCount();
    return count;
}

bool completed(DRV_REQUESTID id, LONG returned)
{
    return returned == static_cast<LONG>(id) &&
           bench::ServiceStandIn::instance().waitForCompletion(id, kWaitLimit) == 0;
}

// A call made and dropped; false when the line is stuck, `failed` counts a
// call the provider gave up on.
bool callCycle(bench::BenchDesk& desk, std::size_t line, std::atomic<DRV_REQUESTID>& lastRequest,
               std::atomic<int>& failed)
{
    bench::ServiceStandIn& service = bench::ServiceStandIn::instance();
    const HTAPILINE htLine = bench::ServiceStandIn::lineHandle(line);
    const std::string where = " on line " + std::to_string(line);
    const HTAPICALL htCall = service.ownCallHandle();
    HDRVCALL hdCall{};
    const DRV_REQUESTID id = ++lastRequest;
    const LONG returned =
        TSPI_lineMakeCall(id, desk.hdLine(line), htCall, &hdCall, u"4711", 0, nullptr);
    const auto result = returned == static_cast<LONG>(id)
                            ? service.waitForCompletion(id, kWaitLimit)
                            : std::optional<LONG>(returned);
    if (!result)
        return fail("lineMakeCall did not complete" + where);
    if (*result != 0) {
        ++failed;
    } else {
        const DRV_REQUESTID dropID = ++lastRequest;
        if (!completed(dropID, TSPI_lineDrop(dropID, hdCall, nullptr, 0)))
            ++failed;
        if (!service.waitForState(htLine, htCall, LINECALLSTATE_IDLE, kWaitLimit))
            return fail("the dropped call does not end" + where);
    }
    if (returned == static_cast<LONG>(id))
        TSPI_lineCloseCall(hdCall);
    service.forget(htLine, htCall);
    return desk.phone(line).calls().empty() || fail("the telephone keeps the call" + where);
}

int run(const Options& options)
{
    zk2::sim::SimulatorOptions phoneOptions;  // paced at 9600 baud 8N1
    phoneOptions.remoteBehaviour = zk2::sim::RemoteBehaviour::NoAnswer;
    bench::BenchDesk desk(options.lines, phoneOptions);
    std::string error;
    if (!desk.startPhones(error) || !desk.startProvider(error)) {
        fail(error);
        return 1;
    }
    std::atomic<bool> ok{true};
    {
        std::vector<std::thread> openers;
        for (std::size_t line = 0; line < options.lines; ++line)
            openers.emplace_back([&, line] {
                zk2::sim::PhoneSimulator& phone = desk.phone(line);
                if (desk.open(line) != 0 || !phone.waitForCommandFrom(0, "AT$STA1", kWaitLimit)) {
                    ok = ok && fail("line " + std::to_string(line) + " does not open");
                    return;
                }
                zk2::sim::Chatter nearQuiet;
                nearQuiet.interval = kQuietRule;
                nearQuiet.nearQuiet = true;
                nearQuiet.spread = 1ms;
                nearQuiet.line = kChatterLine;
                phone.setChatter(nearQuiet);
            });
        for (auto& opener : openers)
            opener.join();
    }
    if (!ok)
        return 1;

    std::atomic<DRV_REQUESTID> lastRequest{0};
    std::atomic<int> failed{0};
    {
        std::vector<std::thread> drivers;
        for (std::size_t line = 0; line < options.lines; ++line)
            drivers.emplace_back([&, line] {
                while (ok && received(desk) < options.commands)
                    ok = ok && callCycle(desk, line, lastRequest, failed);
            });
        for (auto& driver : drivers)
            driver.join();
    }
    for (std::size_t line = 0; line < options.lines; ++line) {
        desk.phone(line).setChatter({});
        const std::size_t heard = desk.phone(line).commandCount();
        desk.close(line);
        desk.phone(line).waitForCommandFrom(heard, "AT$STA0", kWaitLimit);
    }
    if (!ok)
        return 1;

    long long violations = 0;
    std::size_t commands = 0;
    Clock::duration minGap = Clock::duration::max();
    std::fprintf(stderr, "commands that broke the silence\n");
    for (std::size_t line = 0; line < options.lines; ++line) {
        std::size_t shown = 0;
        for (const zk2::sim::ReceivedCommand& command : desk.phone(line).commands()) {
            ++commands;
            if (command.gapSinceLastSentByte)
                minGap = std::min(minGap, *command.gapSinceLastSentByte);
            if (!command.brokeSilence(kQuietRule))
                continue;
            ++violations;
            if (shown++ < kEarlyShown)
                std::fprintf(stderr, "  telephone %zu: %s, %lld us after its last byte\n", line + 1,
                             zk2::sim::describeCommand(command).c_str(),
                             command.gapSinceLastSentByte
                                 ? static_cast<long long>(
                                       std::chrono::duration_cast<std::chrono::microseconds>(
                                           *command.gapSinceLastSentByte)
                                           .count())
                                 : -1LL);
        }
    }
    std::printf("quiet_rule_crossings_at_telephone %lld\n", violations);
    std::printf("quiet_rule_commands %zu\n", commands);
    std::printf("quiet_rule_min_gap_us %lld\n",
                minGap == Clock::duration::max()
                    ? 0LL
                    : static_cast<long long>(
                          std::chrono::duration_cast<std::chrono::microseconds>(minGap).count()));
    std::printf("quiet_rule_failed_requests %d\n", failed.load());
    std::printf("quiet_rule_violations %llu\n",
                static_cast<unsigned long long>(CommandQueue::commandsThatCrossedTalk()));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app{
        "The silence rule against telephones that talk near the end of every quiet period"};
    app.add_option("--lines", options.lines, "lines, each with its own telephone, all at once")
        ->check(CLI::Range(std::size_t{1}, bench::ServiceStandIn::kMaxLines))
        ->capture_default_str();
    app.add_option("--commands", options.commands, "commands the telephones receive in all")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1000000}))
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    return run(options);
}
