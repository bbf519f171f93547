/*
 * Collects latencies under a mutex and sorts a copy for each percentile, so add waits only for the
 * copying, not for the sort.
 */
#include "bench/latency_samples.h"

#include <algorithm>
#include <cmath>

namespace bench {

void LatencySamples::add(std::chrono::nanoseconds latency)
{
    std::lock_guard<std::mutex> lock(mutex_);
    samples_.push_back(latency);
}

std::size_t LatencySamples::size() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return samples_.size();
}

long long LatencySamples::percentileMicros(double p) const
{
    std::vector<std::chrono::nanoseconds> sorted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sorted = samples_;
    }
    if (sorted.empty())
        return 0;
    std::sort(sorted.begin(), sorted.end());
    // With 10 samples, p = 50 gives rank 5 and index 4; p = 99 rounds 9.9 up to rank 10, index 9.
    const auto rank =
        static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    const std::size_t index = std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1;
    return std::chrono::duration_cast<std::chrono::microseconds>(sorted[index]).count();
}

}  // namespace bench
