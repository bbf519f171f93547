/*
 * Brings up a benchmark desk in stages: prefix, telephones, provider, open lines. startPhones
 * makes the prefix itself, whereas startProvider relies on one being there, since BenchProvider
 * reads its lines from the registry. open_ and providerStarted_ record what is still up, so a
 * repeated close or shutdown returns 0 without calling the provider.
 */
#include "bench/bench_desk.h"

#include <algorithm>
#include <filesystem>

#include "bench/bench_provider.h"
#include "bench/desk_prefix.h"
#include "bench/service_stand_in.h"
#include "bench/tspi_exports.h"
#include "provider/provider_module.h"

namespace bench {

namespace fs = std::filesystem;

BenchDesk::BenchDesk(std::size_t lines, const zk2::sim::SimulatorOptions& phoneOptions)
    : lines_(lines),
      phoneOptions_(phoneOptions),
      hdLines_(lines),
      open_(lines, 0)
{
}

BenchDesk::~BenchDesk()
{
    // Teardown runs in reverse: the telephones stop last, so each line still has its far end while
    // it closes.
    for (std::size_t line = 0; line < lines_; ++line)
        close(line);
    shutdown();
    // The module was given a raw pointer, so it is withdrawn before the provider is destroyed.
    if (provider_)
        exchangeModuleProvider(nullptr);
    provider_.reset();
    for (auto& phone : phones_)
        phone->stop();
    phones_.clear();
    if (!prefix_.empty()) {
        std::error_code ec;
        fs::remove_all(prefix_, ec);
    }
}

bool BenchDesk::startPrefix(std::string& error)
{
    return !prefix_.empty() || makeDeskPrefix(lines_, prefix_, error);
}

bool BenchDesk::startPhones(std::string& error)
{
    if (!startPrefix(error))
        return false;
    for (std::size_t line = 0; line < lines_; ++line) {
        zk2::sim::SimulatorOptions options = phoneOptions_;
        options.linkPath = deskPort(prefix_, line);
        // Stored before it starts, so the destructor also stops a telephone whose start failed.
        phones_.push_back(std::make_unique<zk2::sim::PhoneSimulator>(options));
        if (!phones_.back()->start(&error))
            return false;
    }
    return true;
}

bool BenchDesk::startProvider(std::string& error)
{
    provider_ = std::make_unique<BenchProvider>();
    exchangeModuleProvider(provider_.get());
    DWORD version = 0;
    DWORD numLines = 0;
    DWORD numPhones = 0;
    DWORD options = 0;
    // The counts enumerated here are passed on to TSPI_providerInit. A count other than lines_
    // ends the start, because hdLines_ and open_ have exactly lines_ elements.
    if (TSPI_lineNegotiateTSPIVersion(INITIALIZE_NEGOTIATION, kVersion, kVersion, &version) != 0 ||
        TSPI_providerEnumDevices(0, &numLines, &numPhones, nullptr, nullptr, nullptr) != 0 ||
        numLines != lines_) {
        error = "the provider does not report the configured lines";
        return false;
    }
    const auto from = std::chrono::steady_clock::now();
    const LONG initialised = TSPI_providerInit(kVersion, 0, 0, 0, numLines, numPhones,
                                               &ServiceStandIn::completion, &options);
    initTime_ = std::chrono::steady_clock::now() - from;
    if (initialised != 0) {
        error = "TSPI_providerInit failed";
        return false;
    }
    providerStarted_ = true;
    return true;
}

LONG BenchDesk::open(std::size_t line)
{
    const LONG result = TSPI_lineOpen(static_cast<DWORD>(line), ServiceStandIn::lineHandle(line),
                                      &hdLines_.at(line), kVersion, &ServiceStandIn::lineEvent);
    // Each line writes only its own elements of vectors that are never resized, so different lines
    // need no lock.
    open_.at(line) = result == 0;
    return result;
}

LONG BenchDesk::close(std::size_t line)
{
    if (!open_.at(line))
        return 0;
    // Cleared before the call, so a failed TSPI_lineClose is not repeated by the destructor.
    open_.at(line) = false;
    return TSPI_lineClose(hdLines_.at(line));
}

LONG BenchDesk::shutdown()
{
    if (!providerStarted_)
        return 0;
    providerStarted_ = false;
    std::fill(open_.begin(), open_.end(), 0);
    return TSPI_providerShutdown(kVersion, 0);
}

}  // namespace bench
