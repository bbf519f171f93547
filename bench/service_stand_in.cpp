/*
 * Collects what a telephony provider reports through its callbacks, so benchmark threads can wait
 * for it and read back when it happened. lineEvent stores under the mutex of the line its handle
 * selects, completion under one mutex for the whole process, and both then wake the waiters. The
 * waitFor functions sleep on the same condition variables and return copies, or nullopt when the
 * limit runs out. Announced calls and completions stay recorded; forget drops only a call's
 * states.
 */
#include "bench/service_stand_in.h"

namespace bench {

namespace {
// The three ranges keep handles apart: lines use 0x100 to 0x13F, announced calls start at
// 0x10000001 and own calls at 0x20000001. No handle starts out as zero, which lineEvent treats as
// no call.
constexpr std::uintptr_t kLineHandleBase = 0x100;
constexpr std::uintptr_t kAnnouncedHandleBase = 0x10000000;
constexpr std::uintptr_t kOwnHandleBase = 0x20000000;
}  // namespace

ServiceStandIn& ServiceStandIn::instance()
{
    static ServiceStandIn standIn;
    return standIn;
}

HTAPILINE ServiceStandIn::lineHandle(std::size_t index)
{
    // The index is not checked here: 64 would give 0x140, which record() answers with null.
    return reinterpret_cast<HTAPILINE>(kLineHandleBase + index);
}

ServiceStandIn::LineRecord* ServiceStandIn::record(HTAPILINE htLine)
{
    const auto value = reinterpret_cast<std::uintptr_t>(htLine);
    if (value < kLineHandleBase || value - kLineHandleBase >= kMaxLines)
        return nullptr;
    return &lines_[value - kLineHandleBase];
}

void CALLBACK ServiceStandIn::lineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg,
                                        DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR)
{
    // Taken before the lock, so time spent waiting for the mutex does not count towards the
    // measured moment.
    const Clock::time_point now = Clock::now();
    ServiceStandIn& self = instance();
    LineRecord* line = self.record(htLine);
    if (line == nullptr)
        return;
    std::lock_guard<std::mutex> lock(line->mutex);
    if (dwMsg == LINE_NEWCALL) {
        // The provider reads TAPI's handle as soon as the callback returns.
        AnnouncedCall call;
        // The counter is atomic because all lines share it, while the lock held here covers just
        // this line.
        call.htCall = reinterpret_cast<HTAPICALL>(kAnnouncedHandleBase + ++self.lastAnnounced_);
        call.hdCall = reinterpret_cast<HDRVCALL>(dwParam1);
        *reinterpret_cast<HTAPICALL*>(dwParam2) = call.htCall;
        line->announced.push_back(call);
    } else if (dwMsg == LINE_CALLSTATE && htCall != HTAPICALL{}) {
        // emplace leaves an existing entry alone, so a state reported twice keeps its first time.
        line->states[htCall].emplace(static_cast<DWORD>(dwParam1), now);
    } else {
        return;
    }
    line->changed.notify_all();
}

void CALLBACK ServiceStandIn::completion(DRV_REQUESTID dwRequestID, LONG lResult)
{
    const Clock::time_point now = Clock::now();
    ServiceStandIn& self = instance();
    std::lock_guard<std::mutex> lock(self.completionMutex_);
    self.completions_[dwRequestID] = lResult;
    // Written under the same lock as the result, so whoever has seen the result also finds the
    // time.
    self.completionTimes_[dwRequestID] = now;
    self.completed_.notify_all();
}

HTAPICALL ServiceStandIn::ownCallHandle()
{
    return reinterpret_cast<HTAPICALL>(kOwnHandleBase + ++lastOwn_);
}

std::optional<AnnouncedCall> ServiceStandIn::waitForAnnounced(HTAPILINE htLine, std::size_t n,
                                                              std::chrono::milliseconds limit)
{
    LineRecord* line = record(htLine);
    if (line == nullptr || n == 0)
        return std::nullopt;
    std::unique_lock<std::mutex> lock(line->mutex);
    // The condition is tested before sleeping, so a call announced earlier is returned at once.
    if (!line->changed.wait_for(lock, limit, [&] { return line->announced.size() >= n; }))
        return std::nullopt;
    return line->announced[n - 1];
}

std::optional<Clock::time_point> ServiceStandIn::waitForState(HTAPILINE htLine, HTAPICALL htCall,
                                                              DWORD state,
                                                              std::chrono::milliseconds limit)
{
    LineRecord* line = record(htLine);
    if (line == nullptr)
        return std::nullopt;
    std::unique_lock<std::mutex> lock(line->mutex);
    if (!line->changed.wait_for(lock, limit,
                                [&] { return line->states[htCall].count(state) != 0; }))
        return std::nullopt;
    return line->states[htCall][state];
}

std::optional<LONG> ServiceStandIn::waitForCompletion(DRV_REQUESTID requestID,
                                                      std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(completionMutex_);
    if (!completed_.wait_for(lock, limit, [&] { return completions_.count(requestID) != 0; }))
        return std::nullopt;
    return completions_[requestID];
}

std::optional<Clock::time_point> ServiceStandIn::completedAt(DRV_REQUESTID requestID)
{
    std::lock_guard<std::mutex> lock(completionMutex_);
    const auto found = completionTimes_.find(requestID);
    if (found == completionTimes_.end())
        return std::nullopt;
    return found->second;
}

// Announced calls stay in place, so the numbering used by waitForAnnounced does not shift.
void ServiceStandIn::forget(HTAPILINE htLine, HTAPICALL htCall)
{
    if (LineRecord* line = record(htLine)) {
        std::lock_guard<std::mutex> lock(line->mutex);
        line->states.erase(htCall);
    }
}

}  // namespace bench
