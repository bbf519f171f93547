#include "bench/service_stand_in.h"

namespace bench {

namespace {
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
    return reinterpret_cast<HTAPILINE>(kLineHandleBase + index);
}

void CALLBACK ServiceStandIn::lineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg, DWORD_PTR dwParam1,
                                        DWORD_PTR dwParam2, DWORD_PTR)
{
    const Clock::time_point now = Clock::now();
    ServiceStandIn& self = instance();
    std::lock_guard<std::mutex> lock(self.mutex_);
    if (dwMsg == LINE_NEWCALL) {
        // The provider reads TAPI's handle as soon as the callback returns.
        AnnouncedCall call;
        call.htCall = reinterpret_cast<HTAPICALL>(kAnnouncedHandleBase + ++self.lastAnnounced_);
        call.hdCall = reinterpret_cast<HDRVCALL>(dwParam1);
        *reinterpret_cast<HTAPICALL*>(dwParam2) = call.htCall;
        self.announced_[htLine].push_back(call);
    } else if (dwMsg == LINE_CALLSTATE && htCall != HTAPICALL{}) {
        self.states_[htCall].emplace(static_cast<DWORD>(dwParam1), now);
    } else {
        return;
    }
    self.changed_.notify_all();
}

void CALLBACK ServiceStandIn::completion(DRV_REQUESTID dwRequestID, LONG lResult)
{
    ServiceStandIn& self = instance();
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.completions_[dwRequestID] = lResult;
    self.changed_.notify_all();
}

HTAPICALL ServiceStandIn::ownCallHandle()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reinterpret_cast<HTAPICALL>(kOwnHandleBase + ++lastOwn_);
}

std::optional<AnnouncedCall> ServiceStandIn::waitForAnnounced(HTAPILINE htLine, std::size_t n,
                                                              std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return announced_[htLine].size() >= n; }))
        return std::nullopt;
    return announced_[htLine][n - 1];
}

std::optional<Clock::time_point> ServiceStandIn::waitForState(HTAPICALL htCall, DWORD state,
                                                              std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return states_[htCall].count(state) != 0; }))
        return std::nullopt;
    return states_[htCall][state];
}

std::optional<LONG> ServiceStandIn::waitForCompletion(DRV_REQUESTID requestID, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return completions_.count(requestID) != 0; }))
        return std::nullopt;
    return completions_[requestID];
}

void ServiceStandIn::forget(HTAPICALL htCall)
{
    std::lock_guard<std::mutex> lock(mutex_);
    states_.erase(htCall);
}

}  // namespace bench
