#include "tests/stress/service_recorder.h"

namespace stress {

namespace {
// The counters are raised before they are added, so the first handles are 0x10000001 and
// 0x20000001. The two ranges stay apart for the first 0x0FFFFFFF announced calls.
constexpr std::uintptr_t kAnnouncedHandleBase = 0x10000000;
constexpr std::uintptr_t kOwnHandleBase = 0x20000000;
}  // namespace

ServiceRecorder& ServiceRecorder::instance()
{
    // Never destroyed: a process that ends with lines still open runs the
    // library's unload after the program's own static objects are gone, and
    // the provider's link threads may report until then.
    static ServiceRecorder* recorder = new ServiceRecorder;
    return *recorder;
}

void CALLBACK ServiceRecorder::lineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg,
                                         DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR)
{
    ServiceRecorder& self = instance();
    std::lock_guard<std::mutex> lock(self.mutex_);
    if (dwMsg == LINE_NEWCALL) {
        // TAPI answers a new call with its own handle, which the provider
        // reads as soon as the callback returns.
        AnnouncedCall call;
        call.htCall = reinterpret_cast<HTAPICALL>(kAnnouncedHandleBase + ++self.nextAnnounced_);
        // For LINE_NEWCALL the first parameter carries the provider's call handle and the second
        // the address that receives TAPI's handle.
        call.hdCall = reinterpret_cast<HDRVCALL>(dwParam1);
        *reinterpret_cast<HTAPICALL*>(dwParam2) = call.htCall;
        self.announced_[htLine].push_back(call);
        self.calls_[call.htCall].htLine = htLine;
    } else if (dwMsg == LINE_CALLSTATE && htCall != HTAPICALL{}) {
        CallTrack& track = self.calls_[htCall];
        track.htLine = htLine;
        // States are added to the mask and never removed, so a wait that starts after a call has
        // passed through a state still finds it.
        track.states |= static_cast<DWORD>(dwParam1);
    }
    // One condition variable serves waits for different things, so all waiters must wake; waking a
    // single one could pick a thread whose condition is still false.
    self.changed_.notify_all();
}

void CALLBACK ServiceRecorder::completion(DRV_REQUESTID dwRequestID, LONG lResult)
{
    ServiceRecorder& self = instance();
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.completions_[dwRequestID].push_back(lResult);
    self.changed_.notify_all();
}

// The handle counters keep running, so a late message for a call from before the reset cannot be
// taken for a newly created one.
void ServiceRecorder::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    completions_.clear();
    announced_.clear();
    calls_.clear();
}

HTAPICALL ServiceRecorder::newOwnCallHandle()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reinterpret_cast<HTAPICALL>(kOwnHandleBase + ++nextOwn_);
}

std::vector<LONG> ServiceRecorder::completionsOf(DRV_REQUESTID requestID) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = completions_.find(requestID);
    return found != completions_.end() ? found->second : std::vector<LONG>{};
}

std::optional<LONG> ServiceRecorder::waitForCompletion(DRV_REQUESTID requestID,
                                                       std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, limit, [&] { return completions_.count(requestID) != 0; }))
        return std::nullopt;
    // This is the first result; a repeated completion only shows in completionsOf().
    return completions_[requestID].front();
}

std::vector<DRV_REQUESTID> ServiceRecorder::completedRequests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DRV_REQUESTID> ids;
    for (const auto& entry : completions_)
        ids.push_back(entry.first);
    return ids;
}

std::size_t ServiceRecorder::announcedCount(HTAPILINE htLine) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = announced_.find(htLine);
    return found != announced_.end() ? found->second.size() : 0;
}

std::vector<AnnouncedCall> ServiceRecorder::announced(HTAPILINE htLine) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = announced_.find(htLine);
    return found != announced_.end() ? found->second : std::vector<AnnouncedCall>{};
}

std::optional<AnnouncedCall> ServiceRecorder::waitForAnnounced(HTAPILINE htLine, std::size_t n,
                                                               std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // With n == 0 the condition holds at once, and the second test returns before n - 1 could wrap
    // round. Looking up an unknown line adds an empty list, which the queries report just like a
    // missing one.
    if (!changed_.wait_for(lock, limit, [&] { return announced_[htLine].size() >= n; }) || n == 0)
        return std::nullopt;
    return announced_[htLine][n - 1];
}

bool ServiceRecorder::waitForState(HTAPICALL htCall, DWORD state, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        const auto found = calls_.find(htCall);
        // With several bits in the state argument, any one of them is enough.
        return found != calls_.end() && (found->second.states & state) != 0;
    });
}

// The caller must hold mutex_. The wait below calls this with the lock held, and std::mutex cannot
// be locked a second time by the same thread.
std::size_t ServiceRecorder::callsInStateLocked(HTAPILINE htLine, DWORD state) const
{
    std::size_t count = 0;
    for (const auto& entry : calls_) {
        if (entry.second.htLine == htLine && (entry.second.states & state) != 0)
            ++count;
    }
    return count;
}

bool ServiceRecorder::waitForCallsInState(HTAPILINE htLine, DWORD state, std::size_t count,
                                          std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit,
                             [&] { return callsInStateLocked(htLine, state) >= count; });
}

}  // namespace stress
