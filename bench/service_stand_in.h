// ServiceStandIn: the telephony service's side of the provider for the
// end-to-end benchmarks. The callbacks note the time first, then record: each
// call announced with LINE_NEWCALL (answered with a TAPI handle of the
// stand-in's own), the first time each call reached each state, and every
// completion. Waits for them are bounded. Each line has its own record and
// lock, so that the lines' reader threads and the benchmark's threads that
// wait for them do not queue behind one another. The callbacks are plain
// functions, so there is one stand-in per process.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "tapi/tapi_types.h"

namespace bench {

using Clock = std::chrono::steady_clock;

struct AnnouncedCall {
    HTAPICALL htCall{};
    HDRVCALL hdCall{};
};

class ServiceStandIn {
public:
    static constexpr std::size_t kMaxLines = 64;

    static ServiceStandIn& instance();

    static void CALLBACK lineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg,
                                   DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);
    static void CALLBACK completion(DRV_REQUESTID dwRequestID, LONG lResult);

    // The handle TAPI gives line `index` (below kMaxLines) at TSPI_lineOpen.
    static HTAPILINE lineHandle(std::size_t index);
    // A TAPI handle for a call the benchmark itself asks for.
    HTAPICALL ownCallHandle();

    // The n-th call (from 1) announced on the line.
    std::optional<AnnouncedCall> waitForAnnounced(HTAPILINE htLine, std::size_t n,
                                                  std::chrono::milliseconds limit);
    // When the call of the line first reached the state.
    std::optional<Clock::time_point> waitForState(HTAPILINE htLine, HTAPICALL htCall, DWORD state,
                                                  std::chrono::milliseconds limit);
    std::optional<LONG> waitForCompletion(DRV_REQUESTID requestID, std::chrono::milliseconds limit);
    // When the request was completed (once waitForCompletion has seen it).
    std::optional<Clock::time_point> completedAt(DRV_REQUESTID requestID);
    // Forgets the call's states (after TSPI_lineCloseCall).
    void forget(HTAPILINE htLine, HTAPICALL htCall);

private:
    struct LineRecord {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<AnnouncedCall> announced;
        std::map<HTAPICALL, std::map<DWORD, Clock::time_point>> states;
    };
    // The line's record; null for a handle the stand-in did not give out.
    LineRecord* record(HTAPILINE htLine);

    std::array<LineRecord, kMaxLines> lines_;
    std::mutex completionMutex_;
    std::condition_variable completed_;
    std::map<DRV_REQUESTID, LONG> completions_;
    std::map<DRV_REQUESTID, Clock::time_point> completionTimes_;
    std::atomic<std::uintptr_t> lastAnnounced_{0};
    std::atomic<std::uintptr_t> lastOwn_{0};
};

}  // namespace bench
