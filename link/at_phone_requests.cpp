// The request operations of the link: the commands sent for TAPI's
// call-control requests, the checks made first, and the bookkeeping that lets
// the parser match the telephone's answer to the request.
#include "link/at_phone_device.h"

#include "call/tsp_call.h"
#include "link/command_set.h"
#include "link/phone_event_sink.h"

#include <vector>

namespace {

// The null check is left to the callers, which make it before anything reaches this dereference.
int referenceOf(const TspCall* call)
{
    return static_cast<int>(call->callReference());
}

using Kind = PhoneEventKind;

}  // namespace

// Runs before the command is queued, so that the parser thread finds the request in its slot
// however soon the telephone answers.
void AtPhoneDevice::awaitAnswer(int operation, AwaitedAnswer slot, const TspCall* call,
                                RequestToken token)
{
    pendingOperation_.store(operation);
    expectAnswer(slot, referenceOf(call), token);
}

// The slot is filled before `send` runs, because the writer may write the command and the parser
// may read its answer before `send` returns. The slot's earlier occupant is copied first, for the
// case that nothing gets queued.
LONG AtPhoneDevice::sendAwaiting(int operation, AwaitedAnswer slot, const TspCall* call,
                                 RequestToken token, const std::function<LONG()>& send)
{
    Awaited previous;
    {
        std::lock_guard<std::mutex> lock(awaitedMutex_);
        previous = awaited_[static_cast<std::size_t>(slot)];
    }
    awaitAnswer(operation, slot, call, token);
    const LONG queued = send();
    // The request's new call waits for the telephone to name it.
    const bool creates = slot == AwaitedAnswer::MakeCall || slot == AwaitedAnswer::SetupTransfer ||
                         slot == AwaitedAnswer::PrepareAdd;
    if (queued == 0 && creates) {
        // boundRequest compares this token with its own before it clears newCallWaits_, so the
        // time limit of an earlier request leaves the flag of a later one standing.
        creatingRequest_ = token;
        newCallWaits_ = true;
    }
    if (queued != 0) {
        // Not sent: the request that waited for this answer before still does.
        std::lock_guard<std::mutex> lock(awaitedMutex_);
        Awaited& waiting = awaited_[static_cast<std::size_t>(slot)];
        // The lock was free while `send` ran, so another thread may have taken the slot. Say A
        // waits, B takes over and is not queued: A is put back. If C took the slot from B
        // meanwhile, the tokens differ and C stays.
        if (waiting.active && waiting.token == token)
            waiting = previous;
    }
    return queued;
}

// The failure's slot serves twice: it is the answer the request waits for, and it goes with the
// command so that a failed write fails this same request. The lambda may capture by reference
// because sendAwaiting calls it before it returns.
LONG AtPhoneDevice::sendRequest(int operation, const TspCall* call, RequestToken token,
                                Failure failure, const char* format, int number, const char* text)
{
    return sendAwaiting(operation, failure.slot, call, token,
                        [&] { return sendCommand(format, number, text, failure); });
}

// Reads ReportedCalls, not ReferenceTable, which keeps a state of its own under the same
// reference.
std::uint32_t AtPhoneDevice::lineState(int reference) const
{
    return calls_.state(reference);
}

// A reference still in dial tone is released first, and a call held for a
// transfer has to be connected again; the writer waits for each (bounded)
// before the call's own command, whose form depends on the calls left then.
LONG AtPhoneDevice::makeCall(TspCall* call, const char* digits, RequestToken token)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;
    if (connection() == nullptr)
        return kLinkNotConnected;
    Step dialling;
    // A trial run: `compose` below forms the text again when the command's turn comes. Digits that
    // cannot be formed into a command are refused here, before a step is queued or an answer
    // awaited.
    if (!commandStep(dialling, command::kCall, 0, digits, kNoFailure))
        return PHONEERR_OPERATIONFAILED;  // the consultation form is as long

    int held = 0;
    // With fewer than two references in use, no step waits for a held call to be connected again.
    if (references_.countInUse() >= 2) {
        for (int reference = 0; reference < ReferenceTable::kCount; ++reference) {
            if (lineState(reference) == LINECALLSTATE_ONHOLDPENDTRANSFER) {
                held = reference;
                break;
            }
        }
    }
    int inDialTone = -1;
    // Takes the lowest reference that is both in use and reported in dial tone; one request
    // releases at most one.
    for (int reference = 0; reference < ReferenceTable::kCount; ++reference) {
        if (references_.inUse(reference) && lineState(reference) == LINECALLSTATE_DIALTONE) {
            inDialTone = reference;
            break;
        }
    }

    const Failure failure{AwaitedAnswer::MakeCall, Kind::MakeCallFailed};
    const std::uint64_t chain = queue_.newChain();
    std::vector<Step> steps;
    if (inDialTone >= 0) {
        Step release;
        commandStep(release, command::kRelease, inDialTone, nullptr, failure);
        // A reference the telephone has let go of meanwhile needs no release.
        release.wanted = [this, inDialTone, incarnation = references_.incarnation(inDialTone)] {
            // The incarnation was read when the request was made. It tells the call found in dial
            // tone then from a later call under the same reference.
            return stillTheCall(inDialTone, incarnation);
        };
        // A release that is no longer wanted is no failure of the request; the steps after it
        // still have their work to do.
        release.onDropped = [] {};
        steps.push_back(std::move(release));
        Step released;
        // This step has a condition but no command. Without it the reference just released could
        // still count as in use when `compose` runs, and the consultation form would be chosen for
        // a call that stands alone.
        released.ready = [this, inDialTone] { return !references_.inUse(inDialTone); };
        released.readyLimit = kReleaseWaitLimit;
        steps.push_back(std::move(released));
    }
    if (held != 0) {
        Step connected;
        // The state changes when the parser thread records the telephone's report, so the wait has
        // to be on the writer thread, not there.
        connected.ready = [this, held] { return lineState(held) == LINECALLSTATE_CONNECTED; };
        connected.readyLimit = kHeldCallWaitLimit;
        steps.push_back(std::move(connected));
    }
    // A consultation call while another call is still in use when the
    // command's turn comes, a call of its own otherwise.
    dialling.compose = [this, number = std::string(digits != nullptr ? digits : "")] {
        // Counted on the writer thread after the steps above. If the reference in dial tone was
        // the only one, the count is now 0 and kCall is used; if a reconnected call remains, it is
        // 1 and kConsult is used. The digits were copied into `number`, as the caller's pointer
        // need not outlive makeCall.
        const char* form = references_.countInUse() > 0 ? command::kConsult : command::kCall;
        return commandLine(form, 0, number.c_str());
    };
    steps.push_back(std::move(dialling));

    // Whichever step fails, the one MakeCall request fails with it, since a call whose preparation
    // failed is not to be dialled.
    for (Step& step : steps) {
        step.chain = chain;
        step.onFailed = [this, failure] { failAwaiting(failure); };
    }
    return sendAwaiting(kOtherOperation, AwaitedAnswer::MakeCall, call, token,
                        [&] { return queuedResult(queue_.enqueueChain(std::move(steps))); });
}

LONG AtPhoneDevice::dial(TspCall* call, const char* digits, RequestToken token)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;
    const DWORD state = call->callState();
    // The call's reference is not passed to the command, so the command could not tell the
    // telephone that the digits are meant for a held call.
    if (state == LINECALLSTATE_ONHOLD || state == LINECALLSTATE_ONHOLDPENDTRANSFER ||
        state == LINECALLSTATE_ONHOLDPENDCONF)
        return PHONEERR_OPERATIONFAILED;
    return sendRequest(kOtherOperation, call, token, {AwaitedAnswer::Dial, Kind::DialFailed},
                       command::kCall, 0, digits);
}

LONG AtPhoneDevice::setupTransfer(TspCall* call, TspCall* consultationCall, RequestToken token)
{
    if (call == nullptr || consultationCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    // The request waits under the consultation call, the one the telephone has yet to name. The
    // command carries no digits; they can follow through dial.
    return sendRequest(kOtherOperation, consultationCall, token,
                       {AwaitedAnswer::SetupTransfer, Kind::SetupTransferFailed},
                       command::kConsultNoDigits);
}

LONG AtPhoneDevice::prepareAddToConference(TspCall* conferenceCall, TspCall* consultationCall,
                                           RequestToken token)
{
    if (conferenceCall == nullptr || consultationCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    // The command is the same as setupTransfer's. Only the slot tells which of the two requests
    // the telephone's answer belongs to.
    return sendRequest(kOtherOperation, consultationCall, token,
                       {AwaitedAnswer::PrepareAdd, Kind::PrepareAddToConferenceFailed},
                       command::kConsultNoDigits);
}

// Nothing is queued and nothing is recorded under the token: the return value is the whole answer.
// The same holds for unhold and accept.
LONG AtPhoneDevice::hold(TspCall*, RequestToken)
{
    return PHONEERR_OPERATIONUNAVAIL;
}

LONG AtPhoneDevice::unhold(TspCall*, RequestToken)
{
    return PHONEERR_OPERATIONUNAVAIL;
}

LONG AtPhoneDevice::accept(TspCall*, RequestToken)
{
    return PHONEERR_OPERATIONUNAVAIL;
}

LONG AtPhoneDevice::answer(TspCall* call, RequestToken token)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;
    // Reference 0 counts as a found one, hence the comparison with >= 0.
    const bool anotherConnected = references_.lowestInState(LINECALLSTATE_CONNECTED) >= 0;
    const int reference = referenceOf(call);
    if (lineState(reference) != LINECALLSTATE_OFFERING)
        return PHONEERR_OPERATIONFAILED;
    const Failure failure{AwaitedAnswer::Answer, Kind::AnswerFailed};
    // With another call connected, the command is the one swapHold sends, and it is given no
    // reference; otherwise kAnswer names the offering call. Both wait in the Answer slot, so a
    // refusal is reported as AnswerFailed either way.
    return anotherConnected
               ? sendRequest(kOtherOperation, call, token, failure, command::kAlternate)
               : sendRequest(kOtherOperation, call, token, failure, command::kAnswer, reference);
}

LONG AtPhoneDevice::redirect(TspCall* call, const char* digits, RequestToken token)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;
    return sendRequest(kOtherOperation, call, token,
                       {AwaitedAnswer::Redirect, Kind::RedirectFailed}, command::kRedirect,
                       referenceOf(call), digits);
}

LONG AtPhoneDevice::drop(TspCall* call, RequestToken token)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;
    const int own = referenceOf(call);
    // A member of a conference is not dropped on its own.
    if (lineState(own) == LINECALLSTATE_CONFERENCED)
        return PHONEERR_OPERATIONFAILED;
    // A conference goes by two references: kConference in the link's own tables and the one
    // conference_ holds for the telephone. The command needs the second, while the state and
    // incarnation checks go by `own`.
    const int reference = own == ReferenceTable::kConference ? conference_.reference() : own;
    Step step;
    if (!commandStep(step, command::kRelease, reference, nullptr,
                     {AwaitedAnswer::Drop, Kind::DropFailed}))
        return PHONEERR_OPERATIONFAILED;
    // Written only while the reference still names this call: a release for
    // a call the telephone has let go of (and perhaps offered anew under the
    // same reference) would end the wrong call.
    step.wanted = [this, own, incarnation = references_.incarnation(own)] {
        return stillTheCall(own, incarnation);
    };
    // A call that is already gone is no refusal by the telephone, so DropFailed is not reported.
    step.onDropped = [] {};
    return sendAwaiting(kOtherOperation, AwaitedAnswer::Drop, call, token,
                        [&] { return queueStep(std::move(step)); });
}

// There is no token and no failure to report, as TAPI has closed the call. The entry in
// closedReleases_ is made here, read by the writer when the command's turn comes, and erased by
// `done`.
LONG AtPhoneDevice::releaseClosedCall(TspCall* call)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;
    const int own = referenceOf(call);
    const int reference = own == ReferenceTable::kConference ? conference_.reference() : own;
    if (!references_.inUse(own))
        return 0;  // the telephone has let go of it already
    {
        // One release per reference: one already queued now releases this
        // call, the newest one under the reference.
        std::lock_guard<std::mutex> lock(stateMutex_);
        const bool queued = closedReleases_.count(own) != 0;
        // Say a release is queued for reference 1, incarnation 7, and the reference is used anew
        // as 8 and closed too. The entry becomes 8 and the queued command releases that call; with
        // 7 left in place, the command would be dropped and call 8 would stay.
        closedReleases_[own] = references_.incarnation(own);
        if (queued)
            return 0;
    }
    // Has to run however the release ends: an entry left behind would make each later close of
    // this reference return 0 with no release queued. Running it twice does no harm, as erasing an
    // absent key changes nothing.
    const auto done = [this, own] {
        std::lock_guard<std::mutex> lock(stateMutex_);
        closedReleases_.erase(own);
    };
    Step step;
    if (!commandStep(step, command::kRelease, reference, nullptr, kNoFailure)) {
        done();
        return PHONEERR_OPERATIONFAILED;
    }
    // Looks the incarnation up when the command's turn comes instead of capturing it as drop does,
    // so that a later close can pass its own call to this release.
    step.wanted = [this, own] {
        std::uint64_t incarnation = 0;
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            const auto entry = closedReleases_.find(own);
            if (entry == closedReleases_.end())
                return false;
            incarnation = entry->second;
        }
        return stillTheCall(own, incarnation);
    };
    step.onWritten = done;
    step.onFailed = done;
    step.onDropped = done;
    const LONG queued = queueStep(std::move(step));
    if (queued != 0)
        done();
    return queued;
}

void AtPhoneDevice::boundRequest(std::uint64_t token, std::chrono::milliseconds limit,
                                 bool createsCall)
{
    // The time limit is not cancelled when the answer comes first. It still runs, and a false
    // result from the line ends it before a late call is counted.
    queue_.after(limit, [this, token, createsCall] {
        // A late answer completes nothing any more.
        forgetRequest(token);
        if (creatingRequest_.load() == token)
            newCallWaits_ = false;
        PhoneEventSink* sink = line();
        if (sink == nullptr || !sink->onRequestOutcome(token, kNoAnswer))
            return;
        if (!createsCall)
            return;
        // The telephone may still name the call it was asked for.
        std::lock_guard<std::mutex> lock(stateMutex_);
        // stateMutex_ is taken only after the line has returned: the line may hold its own lock
        // while it calls the link, and holding both in opposite orders could deadlock.
        ++lateNewCalls_;
        lateSince_ = CommandQueue::Clock::now();
    });
}

LONG AtPhoneDevice::swapHold(TspCall* activeCall, TspCall* heldCall, RequestToken token)
{
    if (activeCall == nullptr || heldCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    // The operation code of its own lets pendingOperation tell a swap from an answer that used the
    // same command.
    return sendRequest(kSwapHoldOperation, activeCall, token,
                       {AwaitedAnswer::Swap, Kind::SwapHoldFailed}, command::kAlternate);
}

LONG AtPhoneDevice::completeTransfer(TspCall* call, TspCall* consultationCall, RequestToken token)
{
    if (call == nullptr || consultationCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    // completeTransferAsConference waits in this slot as well, so the later of two such requests
    // takes it over.
    return sendRequest(kOtherOperation, consultationCall, token,
                       {AwaitedAnswer::TransferConsult, Kind::CompleteTransferFailed},
                       command::kTransfer);
}

// The conference requests: the telephone has kConferenceWaitLimit after the
// command was written to report the conference; otherwise the request fails.
LONG AtPhoneDevice::addToConference(TspCall* conferenceCall, TspCall* consultationCall,
                                    RequestToken token)
{
    if (conferenceCall == nullptr || consultationCall == nullptr || !conference_.active())
        return PHONEERR_OPERATIONFAILED;
    if (conferenceUnavailable())
        return PHONEERR_OPERATIONUNAVAIL;
    if (referenceOf(conferenceCall) != ReferenceTable::kConference)
        return PHONEERR_OPERATIONFAILED;
    const Failure failure{AwaitedAnswer::AddToConference, Kind::AddToConferenceFailed};
    Step step;
    // The conference is set up by dialling the suffix with the ordinary call command; neither call
    // is named in it.
    if (!commandStep(step, command::kCall, 0, conferenceSuffix().c_str(), failure))
        return PHONEERR_OPERATIONFAILED;
    // Attempt 1 written at 0 ms has its limit at 2000 ms. If attempt 2 is made at 1500 ms, the
    // counter is 2 by then, and the first limit does nothing.
    const std::uint64_t attempt = ++conferenceAttempt_;
    // The limit starts when the command is written, so time spent in the queue behind other
    // commands does not count against the telephone.
    step.onWritten = [this, attempt, failure] {
        queue_.after(kConferenceWaitLimit, [this, attempt, failure] {
            if (conferenceAttempt_.load() == attempt)
                failAwaiting(failure);
        });
    };
    return sendAwaiting(kAddToConferenceOperation, AwaitedAnswer::AddToConference, consultationCall,
                        token, [&] { return queueStep(std::move(step)); });
}

// One request fills all three slots with one token, so they are emptied together. Only the
// consultation call's entry is handed back, so that the request is settled once and not three
// times.
std::optional<AtPhoneDevice::Awaited> AtPhoneDevice::clearTransferSlots()
{
    const auto consultation = takeAnswer(AwaitedAnswer::TransferConsult);
    takeAnswer(AwaitedAnswer::ConferenceCall);
    takeAnswer(AwaitedAnswer::TransferCall);
    return consultation;
}

LONG AtPhoneDevice::completeTransferAsConference(TspCall* call, TspCall* consultationCall,
                                                 TspCall* conferenceCall, RequestToken token)
{
    if (call == nullptr || consultationCall == nullptr || conferenceCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    pendingOperation_.store(kCompleteTransferAsConferenceOperation);
    if (conferenceUnavailable())
        return PHONEERR_OPERATIONUNAVAIL;
    const Failure failure{AwaitedAnswer::TransferConsult, Kind::CompleteTransferFailed};
    Step step;
    if (!commandStep(step, command::kCall, 0, conferenceSuffix().c_str(), failure))
        return PHONEERR_OPERATIONFAILED;
    // Each of the three calls waits for its own answer under the same token. The slots are filled
    // before queueStep, as the answer may be parsed before it returns.
    expectAnswer(AwaitedAnswer::TransferConsult, referenceOf(consultationCall), token);
    expectAnswer(AwaitedAnswer::ConferenceCall, referenceOf(conferenceCall), token);
    expectAnswer(AwaitedAnswer::TransferCall, referenceOf(call), token);
    const std::uint64_t attempt = ++conferenceAttempt_;
    step.onWritten = [this, attempt, failure] {
        queue_.after(kConferenceWaitLimit, [this, attempt, failure] {
            // The slot is checked as well as the attempt, because the reset below would otherwise
            // wipe out a conference that the telephone reported in time.
            if (conferenceAttempt_.load() != attempt || !awaitsAnswer(failure.slot))
                return;
            conference_.reset();
            failAwaiting(failure);
        });
    };
    const LONG queued = queueStep(std::move(step));
    if (queued != 0) {
        clearTransferSlots();
    } else {
        // The conference call waits for the telephone to name it.
        creatingRequest_ = token;
        // Set here because this request fills three slots and so does not go through sendAwaiting,
        // which handles one.
        newCallWaits_ = true;
    }
    return queued;
}
