/*
 * Keeps books on calls and requests: handles move from open_ to closed_, request IDs from pending_
 * to completed_, and the line's callbacks are checked against them. A request that makes a call
 * needs newTapiCall() and creates() before it is issued, then bind() once its driver handle is
 * known. A completion may arrive while the request is still being issued, so the methods accept
 * either order.
 */
#include "fuzz/tapi_oracle.h"

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_trace.h"

namespace {

// The callbacks carry no object pointer, so they find the oracle here. Only one may live at a
// time, because the destructor clears this whichever oracle set it.
TapiOracle* current = nullptr;

template <class Handle>
std::uintptr_t bits(Handle handle)
{
    return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace

TapiOracle::TapiOracle()
{
    current = this;
}

TapiOracle::~TapiOracle()
{
    current = nullptr;
}

HTAPILINE TapiOracle::htLine() const
{
    return reinterpret_cast<HTAPILINE>(std::uintptr_t{0x4001});
}

// The handle is entered with an empty driver handle, so messages that arrive before bind() already
// name a known call. Numbers only go up, from 0x10001, and are not reused, which lets closed_ keep
// them for good.
HTAPICALL TapiOracle::newTapiCall()
{
    const auto handle = reinterpret_cast<HTAPICALL>(++nextCall_);
    open_[handle] = HDRVCALL{};
    return handle;
}

void TapiOracle::bind(HTAPICALL htCall, HDRVCALL hdCall)
{
    fuzzCheck(hdCall != HDRVCALL{}, "a call handed to TAPI has a driver handle");
    // Its creation failed while the request was still being issued.
    if (failedCreations_.erase(htCall) != 0) {
        // Entering it in open_ would revive a call TAPI has given up, so it is only queued for
        // closing.
        toClose_.push_back(hdCall);
        return;
    }
    open_[htCall] = hdCall;
}

HTAPICALL TapiOracle::tapiHandleOf(HDRVCALL hdCall) const
{
    for (const auto& [ht, hd] : open_) {
        // An empty hdCall matches nothing, although calls waiting for bind() hold just that value.
        if (hd == hdCall && hdCall != HDRVCALL{})
            return ht;
    }
    return HTAPICALL{};
}

bool TapiOracle::requestIssued(DRV_REQUESTID requestID, LONG returned)
{
    if (returned < 0) {
        // Refused at once: no completion may follow, nor may one have come.
        fuzzCheck(completed_.count(requestID) == 0, "a refused request is not completed",
                  requestID);
        // Marking the refused ID as completed makes a later completion for it fail the check in
        // onCompletion(). IDs are never removed, so each request needs a fresh one.
        completed_.insert(requestID);
        forgetCreated(requestID, false);
        return false;
    }
    fuzzCheck(returned == static_cast<LONG>(requestID),
              "an asynchronous request returns its own ID or an error",
              static_cast<unsigned long long>(returned));
    // It may have completed while it was issued.
    if (completed_.count(requestID) == 0)
        pending_.insert(requestID);
    return true;
}

// Must come before the request is issued: a failure reported during issuing finds the call only
// through this entry.
void TapiOracle::creates(DRV_REQUESTID requestID, HTAPICALL htCall)
{
    creating_[requestID] = htCall;
}

void TapiOracle::forgetCreated(DRV_REQUESTID requestID, bool tapiCloses)
{
    const auto created = creating_.find(requestID);
    if (created == creating_.end())
        return;
    const HTAPICALL htCall = created->second;
    creating_.erase(created);
    // TAPI is closing it already: the failure is the close's own doing.
    if (tapiCloses && htCall == closing_) {
        // Queueing it here would have the call closed a second time.
        callClosed(htCall);
        return;
    }
    // Without a driver handle there is nothing to queue yet, so the call waits in failedCreations_
    // until bind() supplies one.
    if (tapiCloses) {
        const auto open = open_.find(htCall);
        if (open != open_.end() && open->second != HDRVCALL{})
            toClose_.push_back(open->second);
        else
            failedCreations_.insert(htCall);
    }
    callClosed(htCall);
}

std::vector<HDRVCALL> TapiOracle::takeCallsToClose()
{
    std::vector<HDRVCALL> calls;
    calls.swap(toClose_);
    return calls;
}

void TapiOracle::closing(HTAPICALL htCall)
{
    closing_ = htCall;
}

// From here on, any state or info message for the handle fails the run.
void TapiOracle::callClosed(HTAPICALL htCall)
{
    if (closing_ == htCall)
        closing_ = HTAPICALL{};
    open_.erase(htCall);
    closed_.insert(htCall);
}

void TapiOracle::checkAllCompleted() const
{
    fuzzCheck(pending_.empty(), "every request completes once its calls are closed",
              pending_.empty() ? 0 : *pending_.begin());
}

void TapiOracle::onCompletion(DRV_REQUESTID requestID, LONG result)
{
    fuzzTrace("        completes request %lu with %ld", static_cast<unsigned long>(requestID),
              static_cast<long>(result));
    fuzzCheck(completed_.count(requestID) == 0, "a request completes at most once", requestID);
    fuzzCheck(result <= 0, "a completion carries 0 or an error",
              static_cast<unsigned long long>(result));
    completed_.insert(requestID);
    pending_.erase(requestID);
    // Success ends only the link between request and call; the call itself stays open.
    if (result != 0)
        forgetCreated(requestID, true);
    else
        creating_.erase(requestID);
}

void TapiOracle::onEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1,
                         DWORD_PTR param2)
{
    fuzzTrace("        message %lu call %#zx %#zx %#zx", static_cast<unsigned long>(message),
              static_cast<std::size_t>(bits(htCall)), static_cast<std::size_t>(param1),
              static_cast<std::size_t>(param2));
    fuzzCheck(htLine == this->htLine(), "messages name the open line", bits(htLine));
    if (message == LINE_NEWCALL) {
        const auto hdCall = reinterpret_cast<HDRVCALL>(param1);
        // An empty driver handle passes here and is caught by bind().
        fuzzCheck(tapiHandleOf(hdCall) == HTAPICALL{}, "a call is announced once", param1);
        const HTAPICALL handle = newTapiCall();
        *reinterpret_cast<HTAPICALL*>(param2) = handle;
        // The provider has its TAPI handle by now, and the call counts as known before this
        // callback returns.
        bind(handle, hdCall);
        return;
    }
    if (message == LINE_CALLSTATE || message == LINE_CALLINFO) {
        fuzzCheck(htCall != HTAPICALL{}, "a call message names a call", message);
        fuzzCheck(closed_.count(htCall) == 0, "no message for a call TAPI has closed",
                  bits(htCall));
        fuzzCheck(open_.count(htCall) != 0, "a call message names a call TAPI knows", bits(htCall));
    }
}

void CALLBACK TapiOracle::lineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg,
                                    DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR)
{
    fuzzCheck(current != nullptr, "messages arrive only while a line is under test");
    current->onEvent(htLine, htCall, dwMsg, dwParam1, dwParam2);
}

void CALLBACK TapiOracle::completion(DRV_REQUESTID dwRequestID, LONG lResult)
{
    fuzzCheck(current != nullptr, "completions arrive only while a line is under test");
    current->onCompletion(dwRequestID, lResult);
}
