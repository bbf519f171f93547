// ServiceRecorder: the telephony service's side of the provider for the
// stress tests. It answers LINE_NEWCALL with a TAPI handle of its own, keeps
// every completion by request ID and the states every call reached by its
// TAPI handle, and offers bounded waits for them. Sets instead of a message
// list, so that floods of thousands of messages stay cheap to check.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "tapi/tapi_types.h"

namespace stress {

// A call the provider announced with LINE_NEWCALL.
struct AnnouncedCall {
    HTAPICALL htCall{};
    HDRVCALL hdCall{};
};

class ServiceRecorder {
public:
    // The callbacks are plain functions, so there is one recorder per process.
    static ServiceRecorder& instance();

    static void CALLBACK lineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg,
                                   DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);
    static void CALLBACK completion(DRV_REQUESTID dwRequestID, LONG lResult);

    void reset();

    // A TAPI handle for a call the test itself asks for (lineMakeCall);
    // distinct from those handed out for LINE_NEWCALL.
    HTAPICALL newOwnCallHandle();

    // --- Completions ---------------------------------------------------
    std::vector<LONG> completionsOf(DRV_REQUESTID requestID) const;
    std::optional<LONG> waitForCompletion(DRV_REQUESTID requestID, std::chrono::milliseconds limit);
    // Every request ID that has completed at least once.
    std::vector<DRV_REQUESTID> completedRequests() const;

    // --- Calls and states ----------------------------------------------
    std::size_t announcedCount(HTAPILINE htLine) const;
    std::vector<AnnouncedCall> announced(HTAPILINE htLine) const;
    // The n-th call (from 1) announced on the line, once it is announced.
    std::optional<AnnouncedCall> waitForAnnounced(HTAPILINE htLine, std::size_t n,
                                                  std::chrono::milliseconds limit);
    bool waitForState(HTAPICALL htCall, DWORD state, std::chrono::milliseconds limit);
    // Waits until `count` calls of the line have reached the state.
    bool waitForCallsInState(HTAPILINE htLine, DWORD state, std::size_t count,
                             std::chrono::milliseconds limit);

private:
    struct CallTrack {
        HTAPILINE htLine{};
        DWORD states = 0;  // every state reached, as a mask
    };
    std::size_t callsInStateLocked(HTAPILINE htLine, DWORD state) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<DRV_REQUESTID, std::vector<LONG>> completions_;
    std::map<HTAPILINE, std::vector<AnnouncedCall>> announced_;
    std::map<HTAPICALL, CallTrack> calls_;
    std::uintptr_t nextAnnounced_ = 0;
    std::uintptr_t nextOwn_ = 0;
};

}  // namespace stress
