// zk2-bench-replug: how soon a telephone that is unplugged and plugged in
// again is back in service by itself, one figure per line on standard output
// (each cycle's times go to standard error).
//
//   zk2-bench-replug                 # replug_recovery_ms 1180 ...
//   zk2-bench-replug --cycles 1      # a quick look
//
// The provider library is loaded as the telephony service loads it and
// driven through its exported TSPI functions only; one line, its telephone
// simulated at 9600 baud behind dosdevices/com1. Each cycle unplugs the
// telephone, waits until the line reports itself out of service, waits a
// little longer (a different time each cycle, so that the plug falls at every
// point of the provider's once-a-second attempts) and plugs it in again:
//   replug_recovery_ms      plug -> TSPI_lineGetLineDevStatus reports
//                           INSERVICE again, the longest of all cycles
//   replug_recovery_p50_ms  the same, the median
//   unplug_detected_ms      unplug -> the status lacks INSERVICE, the longest
// The status is asked every millisecond. Exit status 1 when the desk cannot
// be set up or the line does not come back.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/desk_prefix.h"
#include "bench/service_stand_in.h"
#include "tools/host_console/provider_library.h"
#include "tools/simulator/phone_simulator.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr DWORD kVersion = 0x00020000;
constexpr auto kWaitLimit = 10s;
constexpr DWORD kInService = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;

long long millis(Clock::duration time)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
}

int fail(const std::string& what)
{
    std::cerr << "zk2-bench-replug: " << what << '\n';
    return 1;
}

class Desk {
public:
    ~Desk()
    {
        if (open_)
            tspi().lineClose(hdLine_);
        if (initialised_)
            tspi().providerShutdown(kVersion, 0);
        library_.reset();
        if (phone_)
            phone_->stop();
        if (!prefix_.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(prefix_, ec);
        }
    }

    bool start(const std::string& libraryPath, std::string& error)
    {
        if (!bench::makeDeskPrefix(1, prefix_, error))
            return false;
        zk2::sim::SimulatorOptions options;  // paced at 9600 baud 8N1
        options.linkPath = bench::deskPort(prefix_, 0);
        phone_ = std::make_unique<zk2::sim::PhoneSimulator>(options);
        if (!phone_->start(&error))
            return false;
        library_ = ProviderLibrary::load(libraryPath, error);
        if (!library_)
            return false;
        DWORD version = 0, lines = 0, phones = 0, initOptions = 0;
        if (tspi().lineNegotiateTSPIVersion(INITIALIZE_NEGOTIATION, kVersion, kVersion, &version) !=
                0 ||
            tspi().providerEnumDevices(0, &lines, &phones, nullptr, nullptr, nullptr) != 0 ||
            tspi().providerInit(kVersion, 0, 0, 0, lines, phones,
                                &bench::ServiceStandIn::completion, &initOptions) != 0) {
            error = "the provider does not start";
            return false;
        }
        initialised_ = true;
        if (tspi().lineOpen(0, bench::ServiceStandIn::lineHandle(0), &hdLine_, kVersion,
                            &bench::ServiceStandIn::lineEvent) != 0 ||
            !phone_->waitForCommand("AT$STA1", kWaitLimit)) {
            error = "the line does not open";
            return false;
        }
        open_ = true;
        return true;
    }

    bool inService()
    {
        LINEDEVSTATUS status{};
        status.dwTotalSize = sizeof status;
        return tspi().lineGetLineDevStatus(hdLine_, &status) == 0 &&
               (status.dwDevStatusFlags & kInService) == kInService;
    }

    // Asks the status every millisecond until it is (or is not) in service;
    // when that was seen, or nothing within the limit.
    bool waitInService(bool wanted, Clock::time_point& seen)
    {
        const auto end = Clock::now() + kWaitLimit;
        while (inService() != wanted) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        seen = Clock::now();
        return true;
    }

    zk2::sim::PhoneSimulator& phone() { return *phone_; }

private:
    const ProviderExports& tspi() const { return library_->exports(); }

    std::string prefix_;
    std::unique_ptr<zk2::sim::PhoneSimulator> phone_;
    std::unique_ptr<ProviderLibrary> library_;
    bool initialised_ = false;
    bool open_ = false;
    HDRVLINE hdLine_{};
};

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"How soon an unplugged telephone is back in service"};
    std::string library = ZK2_LIBRARY_FILE;
    int cycles = 8;
    app.add_option("--library", library, "the provider library to load");
    app.add_option("--cycles", cycles, "unplug and plug cycles")->check(CLI::PositiveNumber);
    CLI11_PARSE(app, argc, argv);

    Desk desk;
    std::string error;
    if (!desk.start(library, error))
        return fail(error);
    std::vector<long long> recovery;
    long long detectedMax = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const auto unplugged = Clock::now();
        Clock::time_point seen;
        if (!desk.phone().unplug() || !desk.waitInService(false, seen))
            return fail("the unplugged line stays in service");
        detectedMax = std::max(detectedMax, millis(seen - unplugged));
        // The plug falls at a different point of the once-a-second attempts.
        std::this_thread::sleep_for(std::chrono::milliseconds(150 + (cycle * 277) % 1000));
        std::string why;
        if (!desk.phone().plugIn(&why))
            return fail("cannot plug the telephone in: " + why);
        const auto plugged = Clock::now();
        if (!desk.waitInService(true, seen))
            return fail("the line does not come back");
        recovery.push_back(millis(seen - plugged));
        std::cerr << "cycle " << cycle + 1 << ": back after " << recovery.back() << " ms\n";
    }
    std::vector<long long> sorted = recovery;
    std::sort(sorted.begin(), sorted.end());
    std::printf("replug_recovery_ms %lld\n", sorted.back());
    std::printf("replug_recovery_p50_ms %lld\n", sorted[sorted.size() / 2]);
    std::printf("unplug_detected_ms %lld\n", detectedMax);
    return 0;
}
