// BenchDesk: a desk of telephones for the end-to-end benchmarks. A throw-away
// prefix whose registry configures `lines` lines on COM1, COM2, ..., one
// telephone simulator behind each port, and the provider behind the product's
// exported functions, initialised as the telephony service does it.
//
//   BenchDesk desk(32, options);
//   desk.startPhones(error);      // prefix and telephones
//   desk.startProvider(error);    // enumeration and TSPI_providerInit
//   desk.open(i);                 // TSPI_lineOpen of line i
//   desk.shutdown();              // TSPI_providerShutdown, lines open or not
//
// startPrefix(error) alone makes the prefix without telephones (for a
// provider that is initialised but whose lines are never opened). open()
// and close() of different lines may run on different threads at once.
// The destructor closes the open lines, shuts the provider down, stops the
// telephones and removes the prefix.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tapi/tapi_types.h"
#include "tools/simulator/phone_simulator.h"

namespace bench {

class BenchProvider;

class BenchDesk {
public:
    static constexpr DWORD kVersion = 0x00020000;

    BenchDesk(std::size_t lines, const zk2::sim::SimulatorOptions& phoneOptions);
    ~BenchDesk();
    BenchDesk(const BenchDesk&) = delete;
    BenchDesk& operator=(const BenchDesk&) = delete;

    bool startPrefix(std::string& error);
    bool startPhones(std::string& error);
    bool startProvider(std::string& error);
    // How long TSPI_providerInit took in startProvider.
    std::chrono::steady_clock::duration providerInitTime() const { return initTime_; }

    std::size_t lineCount() const { return lines_; }
    zk2::sim::PhoneSimulator& phone(std::size_t line) { return *phones_.at(line); }
    LONG open(std::size_t line);
    LONG close(std::size_t line);
    // TSPI_providerShutdown; the lines it closes count as closed.
    LONG shutdown();
    HDRVLINE hdLine(std::size_t line) const { return hdLines_.at(line); }

private:
    std::size_t lines_;
    zk2::sim::SimulatorOptions phoneOptions_;
    std::string prefix_;
    std::vector<std::unique_ptr<zk2::sim::PhoneSimulator>> phones_;
    std::vector<HDRVLINE> hdLines_;
    std::vector<char> open_;  // not vector<bool>: lines open on several threads
    std::unique_ptr<BenchProvider> provider_;
    bool providerStarted_ = false;
    std::chrono::steady_clock::duration initTime_{0};
};

}  // namespace bench
