// zk2-bench-requests: how long TAPI's threads wait for the telephone, and
// whether the provider keeps the telephone's silence rule, one figure per
// line on standard output (a table of details goes to standard error).
//
//   zk2-bench-requests                    # request_return_p99_us 131072 ...
//   zk2-bench-requests --cycles 1 --events 1 --storm-calls 0    # a quick look
//
// The provider library is loaded as the telephony service loads it and
// driven through its exported TSPI functions only, with a recording stand-in
// for the service. Two lines, each with its own simulated telephone paced
// at 9600 baud; the remote parties of dialled calls ring without answering.
// In order:
//   events    (line 1, quiet telephone) a held and a connected call; the
//             telephone releases the connected one, which makes the provider
//             send "AT$RET", and offers a new call the moment the release's
//             last byte has left: the time from the new call's line (written
//             in one piece, so its CR, which ends it for the provider, goes
//             with it) to its LINE_CALLSTATE OFFERING
//             -> event_after_return_p99_us;
//   requests  on both lines at once, each with a call offered and left
//             ringing: an incoming call answered, dropped and closed, a
//             call made and closed while it rings. Telephone 1 is chatty:
//             state reports of its calls every --chatter-ms, in bursts of
//             --burst-ms parted by pauses of --pause-ms, so that commands
//             have to wait for silence; telephone 2 is quiet. The time each
//             of lineAnswer, lineDrop, lineMakeCall and lineCloseCall takes
//             to return -> request_return_p99_us (chatty telephone),
//             request_return_quiet_p99_us. Meanwhile another thread asks
//             lineGetCallStatus, lineGetCallInfo (for the ringing calls) and
//             lineGetLineDevStatus of both lines -> query_stall_max_us;
//   storm     (line 1) lineMakeCall while the telephone never falls silent
//             (a line every 40 ms that the provider reads and ignores), for
//             --storm-calls calls; their returns count as chatty returns;
//   silence   every command either telephone received, from the open to the
//             close, that came less than 100 ms after the telephone's own
//             last byte or while it was sending
//             -> quiet_rule_violations_requests.
// Exit status 1 when the desk cannot be set up or a step did not happen.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/desk_prefix.h"
#include "bench/latency_samples.h"
#include "bench/service_stand_in.h"
#include "tools/host_console/provider_library.h"
#include "tools/simulator/phone_simulator.h"

namespace {

using namespace std::chrono_literals;
using bench::Clock;

constexpr DWORD kVersion = 0x00020000;
constexpr std::size_t kLines = 2;
constexpr std::size_t kChattyLine = 0;
constexpr auto kWaitLimit = 8s;
// The silence the telephone needs before it takes a command.
constexpr auto kQuietRule = 100ms;
// The never-silent telephone of the storm.
constexpr auto kStormInterval = 40ms;
constexpr const char* kStormLine = "OK";
// Commands shown in the details that came too early, per telephone.
constexpr std::size_t kEarlyShown = 8;

struct Options {
    std::string library = ZK2_LIBRARY_FILE;
    int cycles = 6;
    int events = 10;
    int stormCalls = 1;
    int chatterMs = 40;
    int burstMs = 250;
    int pauseMs = 200;
};

bool fail(const std::string& what)
{
    std::cerr << "zk2-bench-requests: " << what << '\n';
    return false;
}

void printFigure(const char* name, long long value)
{
    std::printf("%s %lld\n", name, value);
    std::fflush(stdout);
}

long long micros(Clock::duration time)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(time).count();
}

// The longest time each kind of call took, kept by several threads.
class Longest {
public:
    void add(const std::string& kind, Clock::duration time)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Clock::duration& longest = longest_[kind];
        longest = std::max(longest, time);
    }
    std::map<std::string, Clock::duration> all() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return longest_;
    }
    Clock::duration overall() const
    {
        Clock::duration longest{0};
        for (const auto& entry : all())
            longest = std::max(longest, entry.second);
        return longest;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, Clock::duration> longest_;
};

// A TAPI structure of fixed part `Struct` with room for its variable part.
template <class Struct>
struct Reply {
    Reply()
    {
        reinterpret_cast<Struct*>(bytes.data())->dwTotalSize = static_cast<DWORD>(bytes.size());
    }
    Struct* get() { return reinterpret_cast<Struct*>(bytes.data()); }
    alignas(8) std::array<unsigned char, 2048> bytes{};
};

// The provider library and its two lines on two simulated telephones.
class Desk {
public:
    explicit Desk(const Options& options)
        : options_(options)
    {
    }
    ~Desk()
    {
        for (std::size_t line = 0; line < kLines; ++line)
            close(line);
        if (initialised_)
            tspi().providerShutdown(kVersion, 0);
        library_.reset();
        for (auto& phone : phones_)
            phone->stop();
        if (!prefix_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(prefix_, ec);
        }
    }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    bool start(std::string& error)
    {
        if (!bench::makeDeskPrefix(kLines, prefix_, error))
            return false;
        for (std::size_t line = 0; line < kLines; ++line) {
            zk2::sim::SimulatorOptions phoneOptions;  // paced at 9600 baud 8N1
            phoneOptions.linkPath = bench::deskPort(prefix_, line);
            phoneOptions.remoteBehaviour = zk2::sim::RemoteBehaviour::NoAnswer;
            phones_.push_back(std::make_unique<zk2::sim::PhoneSimulator>(phoneOptions));
            if (!phones_.back()->start(&error))
                return false;
        }
        library_ = ProviderLibrary::load(options_.library, error);
        if (!library_)
            return false;
        DWORD version = 0, numLines = 0, numPhones = 0, initOptions = 0;
        if (tspi().lineNegotiateTSPIVersion(INITIALIZE_NEGOTIATION, kVersion, kVersion, &version) !=
                0 ||
            tspi().providerEnumDevices(0, &numLines, &numPhones, nullptr, nullptr, nullptr) != 0 ||
            numLines != kLines) {
            error = "the provider does not report the configured lines";
            return false;
        }
        if (tspi().providerInit(kVersion, 0, 0, 0, numLines, numPhones,
                                &bench::ServiceStandIn::completion, &initOptions) != 0) {
            error = "TSPI_providerInit failed";
            return false;
        }
        initialised_ = true;
        for (std::size_t line = 0; line < kLines; ++line) {
            const std::size_t heard = phone(line).commandCount();
            if (tspi().lineOpen(static_cast<DWORD>(line), htLine(line), &hdLines_[line], kVersion,
                                &bench::ServiceStandIn::lineEvent) != 0 ||
                !phone(line).waitForCommandFrom(heard, "AT$STA1", kWaitLimit)) {
                error = "line " + std::to_string(line + 1) + " does not open";
                return false;
            }
            open_[line] = true;
        }
        for (auto& phone : phones_)
            phone->waitForOutputDrained(kWaitLimit);
        return true;
    }

    void close(std::size_t line)
    {
        if (open_[line])
            tspi().lineClose(hdLines_[line]);
        open_[line] = false;
    }

    const ProviderExports& tspi() const { return library_->exports(); }
    zk2::sim::PhoneSimulator& phone(std::size_t line) { return *phones_.at(line); }
    HDRVLINE hdLine(std::size_t line) const { return hdLines_.at(line); }
    static HTAPILINE htLine(std::size_t line) { return bench::ServiceStandIn::lineHandle(line); }
    DRV_REQUESTID nextRequest() { return ++lastRequest_; }

    // The next call announced on the line, once it is offered.
    std::optional<bench::AnnouncedCall> offered(std::size_t line, Clock::time_point* when = nullptr)
    {
        bench::ServiceStandIn& service = bench::ServiceStandIn::instance();
        const auto call = service.waitForAnnounced(htLine(line), ++announced_[line], kWaitLimit);
        if (!call)
            return std::nullopt;
        const auto at =
            service.waitForState(htLine(line), call->htCall, LINECALLSTATE_OFFERING, kWaitLimit);
        if (!at)
            return std::nullopt;
        if (when != nullptr)
            *when = *at;
        return call;
    }

private:
    Options options_;
    std::string prefix_;
    std::vector<std::unique_ptr<zk2::sim::PhoneSimulator>> phones_;
    std::unique_ptr<ProviderLibrary> library_;
    bool initialised_ = false;
    std::array<HDRVLINE, kLines> hdLines_{};
    std::array<bool, kLines> open_{};
    std::array<std::size_t, kLines> announced_{};
    std::atomic<DRV_REQUESTID> lastRequest_{0};
};

bool reached(std::size_t line, HTAPICALL htCall, DWORD state)
{
    return bench::ServiceStandIn::instance()
        .waitForState(Desk::htLine(line), htCall, state, kWaitLimit)
        .has_value();
}

bool completed(DRV_REQUESTID requestID, LONG returned)
{
    return returned == static_cast<LONG>(requestID) &&
           bench::ServiceStandIn::instance().waitForCompletion(requestID, kWaitLimit) == 0;
}

// Waits until the telephone has `count` calls (it has acted on the releases).
bool phoneHolds(zk2::sim::PhoneSimulator& phone, std::size_t count)
{
    const auto until = Clock::now() + kWaitLimit;
    while (phone.calls().size() != count) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// When the telephone wrote the last byte of its latest line starting with `start`.
std::optional<Clock::time_point> lastSent(zk2::sim::PhoneSimulator& phone, const std::string& start)
{
    const std::vector<zk2::sim::SentLine> log = phone.sentLog();
    for (auto line = log.rbegin(); line != log.rend(); ++line) {
        if (line->text.rfind(start, 0) == 0)
            return line->time;
    }
    return std::nullopt;
}

// A held and a connected call; the telephone releases the connected one and
// at once offers another call.
bool eventCycle(Desk& desk, int cycle, bench::LatencySamples& samples)
{
    const std::size_t line = 1;
    zk2::sim::PhoneSimulator& phone = desk.phone(line);
    bench::ServiceStandIn& service = bench::ServiceStandIn::instance();
    phone.ring("0815");
    const auto first = desk.offered(line);
    if (!first || phone.answer(0) != 0 || !reached(line, first->htCall, LINECALLSTATE_CONNECTED))
        return fail("the first call is not connected");
    phone.ring("0816");
    const auto second = desk.offered(line);
    if (!second || phone.answer(1) != 1 ||
        !reached(line, second->htCall, LINECALLSTATE_CONNECTED) ||
        !reached(line, first->htCall, LINECALLSTATE_ONHOLDPENDTRANSFER))
        return fail("the second call is not connected with the first held");
    phone.waitForOutputDrained(kWaitLimit);
    std::this_thread::sleep_for(2 * kQuietRule);

    const std::string number = "47" + std::to_string(10 + cycle % 90);
    phone.hangup(1, "0F");
    phone.waitForOutputDrained(kWaitLimit);
    // Paced, the line's CR would leave a character time before the LF the
    // record is stamped with; in one write both leave together.
    phone.setPacing(false);
    phone.ring(number);
    Clock::time_point offeredAt;
    const auto third = desk.offered(line, &offeredAt);
    phone.waitForOutputDrained(kWaitLimit);
    phone.setPacing(true);
    const auto sentAt = lastSent(phone, "CAL1OAD" + number);
    if (!third || !sentAt)
        return fail("the call offered after the release is not announced");
    samples.add(offeredAt - *sentAt);

    phone.hangup(1, "0F");
    phone.hangup(0, "0F");
    for (const auto& call : {*first, *second, *third}) {
        if (!reached(line, call.htCall, LINECALLSTATE_IDLE))
            return fail("a call of the event cycle does not end");
        desk.tspi().lineCloseCall(call.hdCall);
        service.forget(Desk::htLine(line), call.htCall);
    }
    phone.waitForOutputDrained(kWaitLimit);
    std::this_thread::sleep_for(2 * kQuietRule);
    return true;
}

// Each request's return time, by line and by function.
struct Returns {
    bench::LatencySamples chatty;
    bench::LatencySamples quiet;
    Longest longest;

    template <class Call>
    LONG time(std::size_t line, const char* function, Call call)
    {
        const Clock::time_point from = Clock::now();
        const LONG result = call();
        const Clock::duration took = Clock::now() - from;
        (line == kChattyLine ? chatty : quiet).add(took);
        longest.add(std::string(function) + (line == kChattyLine ? " (chatty)" : " (quiet)"), took);
        return result;
    }
};

// An incoming call answered, dropped and closed; a call made and closed
// while it rings. The line's standing call stays.
bool requestCycle(Desk& desk, std::size_t line, Returns& returns)
{
    zk2::sim::PhoneSimulator& phone = desk.phone(line);
    bench::ServiceStandIn& service = bench::ServiceStandIn::instance();
    const auto& tspi = desk.tspi();
    const std::string where = " on line " + std::to_string(line + 1);

    phone.ring("0815");
    const auto incoming = desk.offered(line);
    if (!incoming)
        return fail("no incoming call" + where);
    DRV_REQUESTID id = desk.nextRequest();
    if (!completed(id, returns.time(line, "lineAnswer", [&] {
            return tspi.lineAnswer(id, incoming->hdCall, nullptr, 0);
        })))
        return fail("lineAnswer did not complete" + where);
    id = desk.nextRequest();
    if (!completed(id,
                   returns.time(line, "lineDrop",
                                [&] { return tspi.lineDrop(id, incoming->hdCall, nullptr, 0); })) ||
        !reached(line, incoming->htCall, LINECALLSTATE_IDLE))
        return fail("lineDrop did not end the call" + where);
    returns.time(line, "lineCloseCall", [&] { return tspi.lineCloseCall(incoming->hdCall); });
    service.forget(Desk::htLine(line), incoming->htCall);

    const HTAPICALL htCall = service.ownCallHandle();
    HDRVCALL hdCall{};
    id = desk.nextRequest();
    if (!completed(id, returns.time(line, "lineMakeCall", [&] {
            return tspi.lineMakeCall(id, desk.hdLine(line), htCall, &hdCall, u"4711", 0, nullptr);
        })))
        return fail("lineMakeCall did not complete" + where);
    returns.time(line, "lineCloseCall", [&] { return tspi.lineCloseCall(hdCall); });
    service.forget(Desk::htLine(line), htCall);
    if (!phoneHolds(phone, 1))
        return fail("the telephone keeps the closed calls" + where);
    return true;
}

// lineMakeCall while the telephone never falls silent; the call, if made,
// is dropped once the telephone is quiet again.
bool stormCall(Desk& desk, Returns& returns)
{
    const std::size_t line = kChattyLine;
    zk2::sim::PhoneSimulator& phone = desk.phone(line);
    bench::ServiceStandIn& service = bench::ServiceStandIn::instance();
    const auto& tspi = desk.tspi();
    zk2::sim::Chatter storm;
    storm.interval = kStormInterval;
    storm.line = kStormLine;
    phone.setChatter(storm);
    std::this_thread::sleep_for(2 * kQuietRule);

    const HTAPICALL htCall = service.ownCallHandle();
    HDRVCALL hdCall{};
    const DRV_REQUESTID id = desk.nextRequest();
    const LONG returned = returns.time(line, "lineMakeCall (storm)", [&] {
        return tspi.lineMakeCall(id, desk.hdLine(line), htCall, &hdCall, u"4711", 0, nullptr);
    });
    // Made or failed: either is an answer, as long as there is one.
    const auto result = returned == static_cast<LONG>(id)
                            ? service.waitForCompletion(id, kWaitLimit)
                            : std::optional<LONG>(returned);
    phone.setChatter({});
    if (!result)
        return fail("lineMakeCall with a telephone that never falls silent did not complete");
    if (*result == 0) {
        const DRV_REQUESTID dropID = desk.nextRequest();
        if (!completed(dropID, tspi.lineDrop(dropID, hdCall, nullptr, 0)))
            return fail("the call made in the storm cannot be dropped");
    }
    if (returned == static_cast<LONG>(id))
        tspi.lineCloseCall(hdCall);
    service.forget(Desk::htLine(line), htCall);
    return phoneHolds(phone, 1) || fail("the call made in the storm stays at the telephone");
}

// Asks the queries on both lines until told to stop.
class Querier {
public:
    Querier(Desk& desk, std::array<HDRVCALL, kLines> calls)
        : desk_(desk),
          calls_(calls),
          thread_([this] { run(); })
    {
    }
    ~Querier() { stop(); }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    const Longest& longest() const { return longest_; }

private:
    template <class Call>
    void time(const std::string& kind, Call call)
    {
        const Clock::time_point from = Clock::now();
        call();
        longest_.add(kind, Clock::now() - from);
    }

    void run()
    {
        const auto& tspi = desk_.tspi();
        while (!stop_) {
            for (std::size_t line = 0; line < kLines; ++line) {
                const std::string which = line == kChattyLine ? " (chatty)" : " (quiet)";
                Reply<LINECALLSTATUS> status;
                time("lineGetCallStatus" + which,
                     [&] { tspi.lineGetCallStatus(calls_[line], status.get()); });
                Reply<LINECALLINFO> info;
                time("lineGetCallInfo" + which,
                     [&] { tspi.lineGetCallInfo(calls_[line], info.get()); });
                Reply<LINEDEVSTATUS> devStatus;
                time("lineGetLineDevStatus" + which,
                     [&] { tspi.lineGetLineDevStatus(desk_.hdLine(line), devStatus.get()); });
            }
            std::this_thread::sleep_for(2ms);
        }
    }

    Desk& desk_;
    std::array<HDRVCALL, kLines> calls_;
    Longest longest_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void printDetails(const char* title, const Longest& longest)
{
    std::fprintf(stderr, "%s\n", title);
    for (const auto& entry : longest.all())
        std::fprintf(stderr, "  %-34s %10lld\n", entry.first.c_str(), micros(entry.second));
}

int run(const Options& options)
{
    Desk desk(options);
    std::string error;
    if (!desk.start(error)) {
        fail(error);
        return 1;
    }

    bench::LatencySamples events;
    for (int i = 0; i < options.events; ++i) {
        if (!eventCycle(desk, i, events))
            return 1;
    }

    // Each line keeps a call ringing: the chatty telephone always has a
    // call to report, and the queries always have a call to ask about.
    std::array<bench::AnnouncedCall, kLines> standing{};
    for (std::size_t line = 0; line < kLines; ++line) {
        desk.phone(line).ring("0800");
        const auto call = desk.offered(line);
        if (!call) {
            fail("no standing call on line " + std::to_string(line + 1));
            return 1;
        }
        standing[line] = *call;
    }
    zk2::sim::Chatter chatter;
    chatter.interval = std::chrono::milliseconds(options.chatterMs);
    chatter.burst = std::chrono::milliseconds(options.burstMs);
    chatter.pause = std::chrono::milliseconds(options.pauseMs);
    desk.phone(kChattyLine).setChatter(chatter);

    Returns returns;
    std::atomic<bool> ok{true};
    {
        Querier querier(desk, {standing[0].hdCall, standing[1].hdCall});
        std::vector<std::thread> drivers;
        for (std::size_t line = 0; line < kLines; ++line) {
            drivers.emplace_back([&, line] {
                for (int i = 0; i < options.cycles && ok; ++i)
                    ok = ok && requestCycle(desk, line, returns);
            });
        }
        for (auto& driver : drivers)
            driver.join();
        for (int i = 0; i < options.stormCalls && ok; ++i)
            ok = stormCall(desk, returns);
        querier.stop();
        printDetails("longest query (us)", querier.longest());
        printFigure("query_stall_max_us", micros(querier.longest().overall()));
    }
    desk.phone(kChattyLine).setChatter({});
    if (!ok)
        return 1;
    printDetails("longest return (us)", returns.longest);
    printFigure("request_return_p99_us", returns.chatty.percentileMicros(99));
    printFigure("request_return_quiet_p99_us", returns.quiet.percentileMicros(99));
    printFigure("event_after_return_p99_us", events.percentileMicros(99));

    for (std::size_t line = 0; line < kLines; ++line) {
        desk.phone(line).hangup(0, "0F");
        if (!reached(line, standing[line].htCall, LINECALLSTATE_IDLE)) {
            fail("the standing call does not end on line " + std::to_string(line + 1));
            return 1;
        }
        desk.tspi().lineCloseCall(standing[line].hdCall);
        const std::size_t heard = desk.phone(line).commandCount();
        desk.close(line);
        desk.phone(line).waitForCommandFrom(heard, "AT$STA0", kWaitLimit);
    }
    long long violations = 0;
    std::fprintf(stderr, "commands in silence\n");
    for (std::size_t line = 0; line < kLines; ++line) {
        const auto commands = desk.phone(line).commands();
        std::vector<std::string> early;
        for (const zk2::sim::ReceivedCommand& command : commands) {
            if (command.brokeSilence(kQuietRule))
                early.push_back(zk2::sim::describeCommand(command));
        }
        std::fprintf(
            stderr, "  telephone %zu (%s): %zu of %zu commands less than 100 ms after it spoke\n",
            line + 1, line == kChattyLine ? "chatty" : "quiet", early.size(), commands.size());
        for (std::size_t i = 0; i < early.size() && i < kEarlyShown; ++i)
            std::fprintf(stderr, "    %s\n", early[i].c_str());
        const auto broke = static_cast<long long>(early.size());
        violations += broke;
    }
    printFigure("quiet_rule_violations_requests", violations);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app{"How long TAPI's threads wait for the telephone, and its silence rule"};
    app.add_option("--library", options.library, "the provider library")->capture_default_str();
    app.add_option("--cycles", options.cycles, "request cycles on each line")
        ->check(CLI::Range(1, 10000))
        ->capture_default_str();
    app.add_option("--events", options.events, "calls offered right after a release")
        ->check(CLI::Range(1, 10000))
        ->capture_default_str();
    app.add_option("--storm-calls", options.stormCalls,
                   "calls made while the telephone never falls silent")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    app.add_option("--chatter-ms", options.chatterMs, "the chatty telephone's reports, this often")
        ->check(CLI::Range(5, 10000))
        ->capture_default_str();
    app.add_option("--burst-ms", options.burstMs, "for this long")
        ->check(CLI::Range(0, 60000))
        ->capture_default_str();
    app.add_option("--pause-ms", options.pauseMs, "then silent for this long")
        ->check(CLI::Range(0, 60000))
        ->capture_default_str();
    CLI11_PARSE(app, argc, argv);
    return run(options);
}
