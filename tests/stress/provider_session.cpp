/*
 * Runs the provider library against simulated telephones, one for each line. Starting writes a
 * temporary prefix with a registry file, points ZK2_PREFIX at it, starts the simulators on its COM
 * links, and only then loads and initialises the library. Requests go straight to the provider's
 * entry points, while completions and line events arrive at ServiceRecorder's callbacks. The open
 * flags and line handles are shared between opening, calling, closing and the destructor, which
 * tears down in reverse order.
 */
#include "tests/stress/provider_session.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>

#include "tests/stress/service_recorder.h"

using namespace std::chrono_literals;

namespace stress {

// Returns the new directory, which the caller must remove, or an empty string with `error` set.
std::string makeStressPrefix(std::size_t lines, std::string& error)
{
    char dir[] = "/tmp/zk2-stress-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        error = "cannot make a prefix directory";
        return "";
    }
    const std::string prefix = dir;
    std::filesystem::create_directories(prefix + "/dosdevices");
    std::ofstream registry(prefix + "/system.reg");
    // `std::hex` stays in force until `std::dec`, while `setw` covers only the count: 10 lines
    // give dword:0000000a, and later indexes print in decimal again.
    registry
        << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\TSPINTERFACE\\ZervalisK2]\r\n"
        << "\"NumLines\"=dword:" << std::hex << std::setw(8) << std::setfill('0') << lines
        << std::dec << "\r\n";
    for (std::size_t i = 0; i < lines; ++i) {
        registry << "\"Line" << i << "\"=\"Desk " << i << ",COM" << i + 1 << ',' << 100 + i
                 << ",9600,8N1,3\"\r\n";
    }
    // The stream keeps its error state, so this one check also catches a failed open or an earlier
    // failed write.
    if (!registry.flush()) {
        error = "cannot write " + prefix + "/system.reg";
        std::filesystem::remove_all(prefix);
        return "";
    }
    return prefix;
}

// Only the telephones are capped at kMaxLines; the differing sizes let start() refuse an excessive
// count.
ProviderSession::ProviderSession(std::size_t lines)
    : phones_(std::min(lines, kMaxLines)),
      open_(lines),
      hdLines_(lines)
{
}

ProviderSession::~ProviderSession()
{
    // Empty after a failed load or unloadAsItStands(), when there is no provider left to call.
    if (library_) {
        for (std::size_t i = 0; i < open_.size(); ++i) {
            if (open_[i])
                close(i);
        }
        if (initialised_)
            tspi().providerShutdown(kVersion, 1);
        library_.reset();
    }
    for (auto& phone : phones_) {
        // A start that failed midway leaves the remaining entries null.
        if (phone)
            phone->stop();
    }
    if (!prefix_.empty()) {
        unsetenv("ZK2_PREFIX");
        std::filesystem::remove_all(prefix_);
    }
}

HTAPILINE ProviderSession::tapiLine(std::size_t line)
{
    return reinterpret_cast<HTAPILINE>(0x4000 + line + 1);
}

bool ProviderSession::start(std::string& error)
{
    if (phones_.size() != open_.size()) {
        error = "at most " + std::to_string(kMaxLines) + " lines";
        return false;
    }
    prefix_ = makeStressPrefix(phones_.size(), error);
    if (prefix_.empty())
        return false;
    setenv("ZK2_PREFIX", prefix_.c_str(), 1);

    for (std::size_t i = 0; i < phones_.size(); ++i) {
        zk2::sim::SimulatorOptions options;
        options.linkPath = prefix_ + "/dosdevices/com" + std::to_string(i + 1);
        options.pacing = false;
        options.answerDelay = 1ms;
        options.remoteAnswerDelay = 20ms;
        phones_[i] = std::make_unique<zk2::sim::PhoneSimulator>(options);
        if (std::getenv("ZK2_STRESS_TRACE") != nullptr) {
            // What each telephone heard and said, for looking into a failure.
            phones_[i]->setTraceObserver(
                [i](zk2::sim::TraceDirection direction, const std::string& text) {
                    std::fprintf(stderr, "phone %zu %s %s\n", i,
                                 direction == zk2::sim::TraceDirection::Received ? "<-" : "->",
                                 text.c_str());
                });
        }
        if (!phones_[i]->start(&error))
            return false;
    }

    // Taken once the simulators run, so what they hold is not counted against the library.
    beforeLoad_ = ProcessCensus::now();
    library_ = ProviderLibrary::load(ZK2_LIBRARY_FILE, error);
    if (!library_)
        return false;
    DWORD lines = 0, phones = 0;
    if (tspi().providerEnumDevices(1, &lines, &phones, nullptr, nullptr, nullptr) != 0 ||
        lines != phones_.size()) {
        error = "enumeration reports " + std::to_string(lines) + " lines";
        return false;
    }
    DWORD options = 0;
    if (tspi().providerInit(kVersion, 1, 0, 0, lines, phones, &ServiceRecorder::completion,
                            &options) != 0) {
        error = "TSPI_providerInit failed";
        return false;
    }
    // Set only on success, so the destructor never shuts down a provider that refused to
    // initialise.
    initialised_ = true;
    return true;
}

LONG ProviderSession::open(std::size_t line)
{
    HDRVLINE hdLine{};
    const LONG result = tspi().lineOpen(deviceID(line), tapiLine(line), &hdLine, kVersion,
                                        &ServiceRecorder::lineEvent);
    if (result == 0) {
        open_.at(line).store(true);
        hdLines_.at(line).store(hdLine);
    }
    return result;
}

bool ProviderSession::openReporting(std::size_t line, std::chrono::milliseconds limit)
{
    // Counted before opening, so an AT$STA1 left from an earlier open cannot satisfy the wait, and
    // one sent during open() is not missed.
    const std::size_t heard = phone(line).commandCount();
    return open(line) == 0 && phone(line).waitForCommandFrom(heard, "AT$STA1", limit).has_value();
}

LONG ProviderSession::close(std::size_t line)
{
    const LONG result = tspi().lineClose(hdLines_.at(line));
    // After a failed close the line still counts as open, and the destructor tries again.
    if (result == 0)
        open_.at(line).store(false);
    return result;
}

bool ProviderSession::unloadAsItStands()
{
    library_.reset();
    // RTLD_NOLOAD loads nothing: it yields a handle only if the library is still mapped, and that
    // handle adds a reference, which dlclose() must drop.
    void* still = dlopen(ZK2_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD);
    if (still == nullptr)
        return true;
    dlclose(still);
    return false;
}

LONG ProviderSession::makeCall(std::size_t line, const std::string& number, HTAPICALL htCall,
                               HDRVCALL& hdCall, DRV_REQUESTID requestID)
{
    // Lives only until this method returns, so the pointer passed on is valid just for the
    // duration of the call.
    const WideString digits = utf8ToWide(number);
    return tspi().lineMakeCall(requestID, hdLines_.at(line), htCall, &hdCall, digits.c_str(), 0,
                               nullptr);
}

LONG ProviderSession::answer(HDRVCALL hdCall, DRV_REQUESTID requestID)
{
    return tspi().lineAnswer(requestID, hdCall, nullptr, 0);
}

LONG ProviderSession::drop(HDRVCALL hdCall, DRV_REQUESTID requestID)
{
    return tspi().lineDrop(requestID, hdCall, nullptr, 0);
}

}  // namespace stress
