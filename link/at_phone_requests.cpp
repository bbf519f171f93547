// The request operations of the link: the commands sent for TAPI's
// call-control requests, the checks made first, and the bookkeeping that lets
// the parser match the telephone's answer to the request.
#include "link/at_phone_device.h"

#include "call/tsp_call.h"
#include "link/command_set.h"
#include "link/phone_event_sink.h"

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `holds` is true, woken by every message the reader thread has
// handled; false when the limit passes first. No lock is held while waiting.
template <typename Condition>
bool waitUntil(ChangeSignal& changes, std::chrono::milliseconds limit, Condition holds)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const std::uint64_t seen = changes.generation();
        if (holds())
            return true;
        if (!changes.waitForChange(seen, deadline))
            return holds();
    }
}

int referenceOf(const TspCall* call)
{
    return static_cast<int>(call->callReference());
}

}  // namespace

void AtPhoneDevice::awaitAnswer(int operation, AwaitingCalls::Slot slot, TspCall* call)
{
    pendingOperation_.store(operation);
    awaiting_.set(slot, call);
}

std::uint32_t AtPhoneDevice::lineState(int reference) const
{
    PhoneEventSink* sink = line();
    return sink != nullptr ? sink->callStateByRef(reference) : LINECALLSTATE_UNKNOWN;
}

LONG AtPhoneDevice::makeCall(TspCall* call, const char* digits)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;

    int held = 0;
    if (references_.countInUse() >= 2) {
        for (int reference = 0; reference < ReferenceTable::kCount; ++reference) {
            if (lineState(reference) == LINECALLSTATE_ONHOLDPENDTRANSFER) {
                held = reference;
                break;
            }
        }
    }

    // A reference still in dial tone is released first.
    for (int reference = 0; reference < ReferenceTable::kCount; ++reference) {
        if (references_.inUse(reference) && lineState(reference) == LINECALLSTATE_DIALTONE) {
            const LONG sent = sendCommand(command::kRelease, reference);
            if (sent != 0)
                return sent;
            if (!waitUntil(changes_, kReleaseWaitLimit,
                           [&] { return !references_.inUse(reference); }))
                return PHONEERR_OPERATIONFAILED;
            break;
        }
    }

    if (held != 0 && !waitUntil(changes_, kHeldCallWaitLimit,
                                [&] { return lineState(held) == LINECALLSTATE_CONNECTED; }))
        return PHONEERR_OPERATIONFAILED;

    awaitAnswer(kMakeCallOperation, AwaitingCalls::MakeCall, call);
    const char* format = references_.countInUse() > 0 ? command::kConsult : command::kCall;
    return sendCommand(format, 0, digits);
}

LONG AtPhoneDevice::dial(TspCall* call, const char* digits)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;
    const DWORD state = call->callState();
    if (state == LINECALLSTATE_ONHOLD || state == LINECALLSTATE_ONHOLDPENDTRANSFER ||
        state == LINECALLSTATE_ONHOLDPENDCONF)
        return PHONEERR_OPERATIONFAILED;
    awaitAnswer(kDialOperation, AwaitingCalls::Dial, call);
    return sendCommand(command::kCall, 0, digits);
}

LONG AtPhoneDevice::setupTransfer(TspCall* call, TspCall* consultationCall)
{
    if (call == nullptr || consultationCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    awaitAnswer(kSetupTransferOperation, AwaitingCalls::SetupTransfer, consultationCall);
    return sendCommand(command::kConsultNoDigits);
}

LONG AtPhoneDevice::prepareAddToConference(TspCall* conferenceCall, TspCall* consultationCall)
{
    if (conferenceCall == nullptr || consultationCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    awaitAnswer(kPrepareAddToConferenceOperation, AwaitingCalls::PrepareAdd, consultationCall);
    return sendCommand(command::kConsultNoDigits);
}

LONG AtPhoneDevice::hold(TspCall*)
{
    return PHONEERR_OPERATIONUNAVAIL;
}

LONG AtPhoneDevice::unhold(TspCall*)
{
    return PHONEERR_OPERATIONUNAVAIL;
}

LONG AtPhoneDevice::accept(TspCall*)
{
    return PHONEERR_OPERATIONUNAVAIL;
}

LONG AtPhoneDevice::blindTransfer(TspCall*, const char*)
{
    return PHONEERR_OPERATIONUNAVAIL;
}

LONG AtPhoneDevice::answer(TspCall* call)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;
    awaitAnswer(kAnswerOperation, AwaitingCalls::Answer, call);
    const bool anotherConnected = references_.lowestInState(LINECALLSTATE_CONNECTED) >= 0;
    const int reference = referenceOf(call);
    if (lineState(reference) != LINECALLSTATE_OFFERING)
        return PHONEERR_OPERATIONFAILED;
    return anotherConnected ? sendCommand(command::kAlternate)
                            : sendCommand(command::kAnswer, reference);
}

LONG AtPhoneDevice::redirect(TspCall* call, const char* digits)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;
    awaitAnswer(kRedirectOperation, AwaitingCalls::Redirect, call);
    return sendCommand(command::kRedirect, referenceOf(call), digits);
}

LONG AtPhoneDevice::drop(TspCall* call)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;
    awaitAnswer(kDropOperation, AwaitingCalls::Drop, call);
    int reference = referenceOf(call);
    // A member of a conference is not dropped on its own.
    if (lineState(reference) == LINECALLSTATE_CONFERENCED)
        return PHONEERR_OPERATIONFAILED;
    if (reference == ReferenceTable::kConference)
        reference = conferenceReference_.load();
    return sendCommand(command::kRelease, reference);
}

LONG AtPhoneDevice::swapHold(TspCall* activeCall, TspCall* heldCall)
{
    if (activeCall == nullptr || heldCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    awaitAnswer(kSwapHoldOperation, AwaitingCalls::Swap, activeCall);
    return sendCommand(command::kAlternate);
}

LONG AtPhoneDevice::completeTransfer(TspCall* call, TspCall* consultationCall)
{
    if (call == nullptr || consultationCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    awaitAnswer(kCompleteTransferOperation, AwaitingCalls::TransferConsult, consultationCall);
    return sendCommand(command::kTransfer);
}

LONG AtPhoneDevice::addToConference(TspCall* conferenceCall, TspCall* consultationCall)
{
    if (conferenceCall == nullptr || consultationCall == nullptr || conferenceActive_.load() == 0)
        return PHONEERR_OPERATIONFAILED;
    if (conferenceUnavailable())
        return PHONEERR_OPERATIONUNAVAIL;
    if (referenceOf(conferenceCall) != ReferenceTable::kConference)
        return PHONEERR_OPERATIONFAILED;
    awaitAnswer(kAddToConferenceOperation, AwaitingCalls::AddToConference, consultationCall);
    if (sendCommand(command::kCall, 0, conferenceSuffix().c_str()) != 0)
        return PHONEERR_OPERATIONFAILED;
    // An event that no longer exists counts as no report, not as success.
    if (conferenceEvent_.wait(kConferenceWaitLimit) != LinkEvent::WaitResult::Set) {
        awaiting_.clear(AwaitingCalls::AddToConference);
        return PHONEERR_OPERATIONFAILED;
    }
    return 0;
}

void AtPhoneDevice::clearTransferSlots()
{
    awaiting_.clear(AwaitingCalls::TransferConsult);
    awaiting_.clear(AwaitingCalls::ConferenceCall);
    awaiting_.clear(AwaitingCalls::TransferCall);
}

LONG AtPhoneDevice::completeTransferAsConference(TspCall* call, TspCall* consultationCall,
                                                 TspCall* conferenceCall)
{
    if (call == nullptr || consultationCall == nullptr || conferenceCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    pendingOperation_.store(kCompleteTransferAsConferenceOperation);
    if (conferenceUnavailable())
        return PHONEERR_OPERATIONUNAVAIL;
    awaiting_.set(AwaitingCalls::TransferConsult, consultationCall);
    awaiting_.set(AwaitingCalls::ConferenceCall, conferenceCall);
    awaiting_.set(AwaitingCalls::TransferCall, call);
    conferenceEvent_.reset();
    if (sendCommand(command::kCall, 0, conferenceSuffix().c_str()) != 0) {
        clearTransferSlots();
        return PHONEERR_OPERATIONFAILED;
    }
    if (conferenceEvent_.wait(kConferenceWaitLimit) != LinkEvent::WaitResult::Set) {
        conferenceActive_.store(0);
        conferenceReference_.store(0);
        clearTransferSlots();
        return PHONEERR_OPERATIONFAILED;
    }
    return 0;
}
