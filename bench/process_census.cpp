/*
 * Sums named counters out of /proc status files through one helper, which serves both the
 * per-thread switch counts and the memory figure.
 */
#include "bench/process_census.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

namespace {

// The numbers of the named fields ("Name:   123") of a /proc status file, summed.
std::uint64_t statusFields(const std::string& path, std::initializer_list<const char*> names)
{
    std::ifstream in(path);
    std::uint64_t sum = 0;
    std::string line;
    while (std::getline(in, line)) {
        for (const char* name : names) {
            const std::string key = std::string(name) + ":";
            // Matching from column 0 keeps "voluntary_ctxt_switches" from also hitting the
            // "nonvoluntary_ctxt_switches" line.
            if (line.compare(0, key.size(), key) == 0)
                sum += std::strtoull(line.c_str() + key.size(), nullptr, 10);
        }
    }
    return sum;
}

}  // namespace

std::set<long> threadIds()
{
    std::set<long> ids;
    std::error_code ec;
    // With ec, a directory that cannot be opened gives an empty set, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", ec))
        ids.insert(std::strtol(entry.path().filename().c_str(), nullptr, 10));
    return ids;
}

std::uint64_t contextSwitches(const std::set<long>& threads)
{
    std::uint64_t sum = 0;
    for (const long id : threads) {
        // A thread that ended since an earlier call drops out whole, so the total can fall.
        sum += statusFields("/proc/self/task/" + std::to_string(id) + "/status",
                            {"voluntary_ctxt_switches", "nonvoluntary_ctxt_switches"});
    }
    return sum;
}

std::uint64_t residentKiB()
{
    // Parsing stops at the unit: "VmRSS:   5120 kB" gives 5120.
    return statusFields("/proc/self/status", {"VmRSS"});
}

}  // namespace bench
