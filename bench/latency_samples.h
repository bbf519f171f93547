// Latencies collected by several threads, summarised as percentiles.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

namespace bench {

class LatencySamples {
public:
    void add(std::chrono::nanoseconds latency);
    std::size_t size() const;
    // The nearest-rank percentile (0 < p <= 100) in microseconds; 0 without samples.
    long long percentileMicros(double p) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::nanoseconds> samples_;
};

}  // namespace bench
