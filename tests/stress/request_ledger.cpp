/*
 * Compares two records of the same requests: the result noted here when an export returned, and
 * the completions held by the ServiceRecorder. A completion still on its way counts as missing, so
 * the comparison belongs after the requests have settled. The comparing methods hold this ledger's
 * lock while the recorder takes its own; the recorder never calls the ledger, so that order cannot
 * reverse.
 */
#include "tests/stress/request_ledger.h"

#include <vector>

#include "tests/stress/service_recorder.h"

namespace stress {

namespace {
bool acceptedResult(DRV_REQUESTID requestID, LONG result)
{
    // Zero and negative codes are ruled out before the cast, so an error code can never pass for a
    // large unsigned ID.
    return result > 0 && static_cast<DRV_REQUESTID>(result) == requestID;
}
}  // namespace

LONG RequestLedger::note(DRV_REQUESTID requestID, LONG result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    results_[requestID] = result;
    return result;
}

std::string RequestLedger::mismatches(const ServiceRecorder& recorder) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::string report;
    for (const auto& [requestID, result] : results_) {
        const std::size_t expected = acceptedResult(requestID, result) ? 1 : 0;
        const std::vector<LONG> completions = recorder.completionsOf(requestID);
        if (completions.size() != expected) {
            report += "request " + std::to_string(requestID) + " returned " +
                      std::to_string(result) + " and completed " +
                      std::to_string(completions.size()) + " times\n";
        }
    }
    // The loop above starts from noted requests, so a completion with an unknown ID can only show
    // up here.
    for (DRV_REQUESTID requestID : recorder.completedRequests()) {
        if (results_.count(requestID) == 0)
            report += "request " + std::to_string(requestID) + " was never issued but completed\n";
    }
    return report;
}

std::size_t RequestLedger::accepted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    for (const auto& [requestID, result] : results_)
        count += acceptedResult(requestID, result) ? 1 : 0;
    return count;
}

std::size_t RequestLedger::succeeded(const ServiceRecorder& recorder) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t count = 0;
    for (const auto& [requestID, result] : results_) {
        if (!acceptedResult(requestID, result))
            continue;
        const std::vector<LONG> completions = recorder.completionsOf(requestID);
        // A request that completed twice is not counted, even when both results are 0.
        count += completions.size() == 1 && completions.front() == 0 ? 1 : 0;
    }
    return count;
}

}  // namespace stress
