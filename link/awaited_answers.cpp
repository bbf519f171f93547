/*
 * Matches the telephone's answers to the requests waiting for them, with one slot for each kind of
 * answer and a single lock over all. A request enters its slot in sendAwaiting before its command
 * is queued, and leaves it through take, fail or forget. Its outcome then goes to LineReporter
 * with the lock released. Requests that ran out of time while creating a call leave a count that
 * takeLateAnswer uses up, and releases of closed calls are kept apart, by reference.
 */
#include "link/awaited_answers.h"

#include "call/phone_message.h"

AwaitedAnswers::AwaitedAnswers(LineReporter& reporter, const ReportedCalls& calls)
    : reporter_(reporter),
      calls_(calls)
{
}

void AwaitedAnswers::expect(AwaitedAnswer answer, int reference, RequestToken token)
{
    std::lock_guard<std::mutex> lock(mutex_);
    awaited_[static_cast<std::size_t>(answer)] = Awaited{true, token, reference};
}

LONG AwaitedAnswers::sendAwaiting(int operation, AwaitedAnswer slot, int reference,
                                  RequestToken token, const std::function<LONG()>& send)
{
    Awaited previous;
    {
        // The lock has to be free again before expect, which takes the same non-recursive mutex,
        // and before `send`.
        std::lock_guard<std::mutex> lock(mutex_);
        previous = awaited_[static_cast<std::size_t>(slot)];
    }
    pendingOperation_.store(operation);
    expect(slot, reference, token);
    const LONG queued = send();
    // The request's new call waits for the telephone to name it.
    const bool creates = slot == AwaitedAnswer::MakeCall || slot == AwaitedAnswer::SetupTransfer ||
                         slot == AwaitedAnswer::PrepareAdd;
    if (queued == 0 && creates)
        reporter_.callCreated(token);
    if (queued != 0) {
        // Not sent: the request that waited for this answer before still does.
        std::lock_guard<std::mutex> lock(mutex_);
        Awaited& waiting = awaited_[static_cast<std::size_t>(slot)];
        // A different token means that another request took the slot while `send` ran; it must not
        // be overwritten with the older one.
        if (waiting.active && waiting.token == token)
            waiting = previous;
    }
    return queued;
}

std::optional<AwaitedAnswers::Awaited> AwaitedAnswers::take(AwaitedAnswer answer,
                                                            std::uint32_t onlyInState)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Awaited& waiting = awaited_[static_cast<std::size_t>(answer)];
    if (!waiting.active)
        return std::nullopt;
    // The state is the link's own record (ReportedCalls takes only its lock).
    if (onlyInState != 0 && calls_.state(waiting.reference) != onlyInState)
        return std::nullopt;
    const Awaited taken = waiting;
    waiting = Awaited{};
    return taken;
}

bool AwaitedAnswers::awaits(AwaitedAnswer answer) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return awaited_[static_cast<std::size_t>(answer)].active;
}

std::optional<AwaitedAnswers::Awaited> AwaitedAnswers::clearTransferSlots()
{
    const auto consultation = take(AwaitedAnswer::TransferConsult);
    take(AwaitedAnswer::ConferenceCall);
    take(AwaitedAnswer::TransferCall);
    return consultation;
}

void AwaitedAnswers::forget(RequestToken token)
{
    // Requests without a token all share this value, so a search for it would empty slots of
    // unrelated requests.
    if (token == kNoToken)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    // The search goes on after a match, since one request can hold several slots.
    for (Awaited& waiting : awaited_) {
        if (waiting.active && waiting.token == token)
            waiting = Awaited{};
    }
}

void AwaitedAnswers::settle(const std::optional<Awaited>& request, LONG result)
{
    if (!request || request->token == kNoToken)
        return;
    reporter_.settle(request->token, result);
}

void AwaitedAnswers::fail(RequestFailure failure)
{
    // Taking the slot decides between an answer and a failure that arrive together: whichever
    // finds it active reports, and the other finds nothing.
    const auto waiting = take(failure.slot);
    if (!waiting)
        return;
    if (failure.slot == AwaitedAnswer::TransferConsult)
        clearTransferSlots();
    reporter_.reportFromWriter(failure.kind, waiting->reference);
    settle(waiting, PHONEERR_OPERATIONFAILED);
}

void AwaitedAnswers::timedOut(RequestToken token, bool createsCall)
{
    // A late answer completes nothing any more.
    forget(token);
    // A request that was settled before its limit ran out is not counted as owing a late call.
    if (!reporter_.settle(token, TspDevice::kNoAnswer) || !createsCall)
        return;
    // The telephone may still name the call it was asked for.
    std::lock_guard<std::mutex> lock(mutex_);
    // Time limits that run out at 0 s and 20 s leave a count of 2 and one window, which ends at 50
    // s.
    ++lateNewCalls_;
    lateSince_ = CommandQueue::Clock::now();
}

bool AwaitedAnswers::takeLateAnswer()
{
    // A request still waiting for a new call has first claim on the reference. These checks come
    // before the lock because awaits takes it too.
    if (awaits(AwaitedAnswer::MakeCall) || awaits(AwaitedAnswer::SetupTransfer) ||
        awaits(AwaitedAnswer::PrepareAdd))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (lateNewCalls_ == 0 || CommandQueue::Clock::now() - lateSince_ > kLateAnswerWindow)
        return false;
    --lateNewCalls_;
    return true;
}

void AwaitedAnswers::clearLateAnswers()
{
    std::lock_guard<std::mutex> lock(mutex_);
    lateNewCalls_ = 0;
}

bool AwaitedAnswers::noteClosedRelease(int reference, std::uint64_t incarnation)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Has to be read before the assignment, which creates the entry.
    const bool queued = closedReleases_.count(reference) != 0;
    closedReleases_[reference] = incarnation;
    return queued;
}

std::optional<std::uint64_t> AwaitedAnswers::closedRelease(int reference) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto entry = closedReleases_.find(reference);
    if (entry == closedReleases_.end())
        return std::nullopt;
    return entry->second;
}

void AwaitedAnswers::closedReleaseDone(int reference)
{
    std::lock_guard<std::mutex> lock(mutex_);
    closedReleases_.erase(reference);
}

void AwaitedAnswers::clearClosedReleases()
{
    std::lock_guard<std::mutex> lock(mutex_);
    closedReleases_.clear();
}
