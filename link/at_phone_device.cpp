/*
 * Carries TAPI's call-control requests to the telephone as queued command steps, and turns the
 * bytes it sends back into parsed messages. A request checks its calls, builds its step, and is
 * registered under an answer slot, a call reference and a token, so that the parser can match the
 * telephone's later answer to it. Received bytes pass through the inbox to the assembler, whose
 * texts go to the parser; the parser changes the shared call and reference tables, and the queue
 * then looks again at its waiting steps. Because a step may run long after it was queued, its
 * callbacks read those tables when its turn comes. A result of 0 means only that the command was
 * queued.
 */
#include "link/at_phone_device.h"

#include <utility>
#include <vector>

#include "call/tsp_call.h"
#include "config/trace_log.h"
#include "link/command_set.h"
#include "link/phone_event_sink.h"
#include "port/tsp_connection.h"

namespace {

// Does not check for null; the request methods refuse a null call before they get here.
int referenceOf(const TspCall* call)
{
    return static_cast<int>(call->callReference());
}

using Kind = PhoneEventKind;

}  // namespace

AtPhoneDevice::AtPhoneDevice(TspConnection* connection, PhoneEventSink* line)
    : AtPhoneDevice(connection, line, nullptr, nullptr)
{
}

AtPhoneDevice::AtPhoneDevice(TspConnection* connection, PhoneEventSink* line,
                             std::unique_ptr<LinkExecutor> writer,
                             std::unique_ptr<LinkExecutor> parser)
    : TspDevice(connection, line),
      reporter_(*this, calls_),
      answers_(reporter_, calls_),
      queue_(
          CommandQueue::Writer([this](const std::string& bytes, bool& talking) {
              TspConnection* connection = this->connection();
              const auto count = static_cast<std::uint32_t>(bytes.size());
              // Only a complete write counts as success; a missing connection or a short count
              // makes the write fail.
              return connection != nullptr &&
                     connection->writeWhenSilent(bytes.data(), count, talking) == count;
          }),
          [this] {
              TspConnection* connection = this->connection();
              return connection != nullptr && connection->inputWaiting();
          },
          std::move(writer)),
      commands_(*this, queue_, answers_),
      parser_(*this, {references_, conference_, calls_, reporter_, answers_, commands_, texts_}),
      inbox_(
          [this](const char* bytes, std::size_t count) {
              assembler_.feed(bytes, count, [this](const char* text) {
                  // Counted before the test for a line, so the lifecycle hears of the text even
                  // when there is nobody to parse it for.
                  lifecycle_.noteStatusLine();
                  if (this->line() != nullptr)
                      parseMessage(text);
              });
              // What the reader queued for the trace reaches the file from
              // here, so a line that only receives is traced too.
              flushQueuedTrace();
          },
          std::move(parser)),
      lifecycle_(*this, {queue_, inbox_, commands_, answers_, reporter_, references_, calls_,
                         conference_, assembler_})
{
}

AtPhoneDevice::~AtPhoneDevice()
{
    // The parser and the writer end first (they use the connection), then
    // the connection's reader thread; all end before any of the link's own
    // state goes away.
    lifecycle_.stop();
    destroyConnection();
}

LONG AtPhoneDevice::open()
{
    return lifecycle_.open();
}

LONG AtPhoneDevice::close()
{
    return lifecycle_.close();
}

bool AtPhoneDevice::waitClosed(std::chrono::milliseconds limit)
{
    return lifecycle_.waitClosed(limit);
}

void AtPhoneDevice::onConnectionLost(PortLoss reason)
{
    // Handled on the parser thread after the bytes received before, with the
    // reason it came with.
    inbox_.postAction([this, reason] { lifecycle_.linkLost(reason); });
}

void AtPhoneDevice::onBytesReceived(char* bytes, std::uint32_t count)
{
    // The wire's silence is counted from here, before anything can block.
    queue_.noteBytesReceived();
    // A read with no bytes still restarts the silence count above but posts nothing to the parser.
    if (bytes != nullptr && count > 0)
        inbox_.post(bytes, count);
}

void AtPhoneDevice::parseMessage(const char* text)
{
    // Texts that are refused here do not reach noteChange either, so they do not wake waiting
    // commands.
    if (text == nullptr || text[0] == '\0' || line() == nullptr)
        return;
    // The parser has to update the tables before the queue is told: a step waiting for a reference
    // to become free would otherwise be tested against the old state.
    parser_.dispatchMessage(text);
    // Commands waiting for the telephone look again at what changed.
    queue_.noteChange();
}

void AtPhoneDevice::setConferenceSuffix(const char* suffix)
{
    // The suffix becomes the text of the kCall command that both conference requests send.
    texts_.setConferenceSuffix(suffix);
}

void AtPhoneDevice::callClosed(int reference, bool released)
{
    calls_.closedByTapi(reference, released);
}

void AtPhoneDevice::boundRequest(std::uint64_t token, std::chrono::milliseconds limit,
                                 bool createsCall)
{
    // Nothing here withdraws the timer when an answer arrives first, so the token, not the call,
    // is what tells timedOut which request is meant.
    queue_.after(limit, [this, token, createsCall] { answers_.timedOut(token, createsCall); });
}

// ------------------------------------------------------------ requests
//
// The commands sent for TAPI's call-control requests, the checks made first,
// and the bookkeeping that lets the parser match the telephone's answer to
// the request.

LONG AtPhoneDevice::sendCommand(const char* format, int number, const char* text, Failure failure)
{
    // Queues the command without registering an awaited answer; sendRequest adds that.
    return commands_.sendCommand(format, number, text, failure);
}

// The common path of the requests that need one command and one answer. The slot in failure is
// also the slot that awaits the answer, so a failed command and a refusal by the telephone settle
// the same request. The lambda captures by reference and must therefore run before this method
// returns.
LONG AtPhoneDevice::sendRequest(int operation, const TspCall* call, RequestToken token,
                                Failure failure, const char* format, int number, const char* text)
{
    return answers_.sendAwaiting(operation, failure.slot, referenceOf(call), token,
                                 [&] { return sendCommand(format, number, text, failure); });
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
    // Built first, though it is queued last: digits that do not fit a command are refused here,
    // before a release of another call has been queued.
    Step dialling;
    if (!commands_.commandStep(dialling, command::kCall, 0, digits, kNoFailure))
        return PHONEERR_OPERATIONFAILED;  // the consultation form is as long

    // A held call is looked for only with two or more references in use. With one call held for
    // transfer and nothing else in use, held stays 0, no waiting step is added, and the command
    // takes the consultation form if that call is still in use at its turn.
    int held = 0;
    if (references_.countInUse() >= 2) {
        for (int reference = 0; reference < ReferenceTable::kCount; ++reference) {
            if (calls_.state(reference) == LINECALLSTATE_ONHOLDPENDTRANSFER) {
                held = reference;
                break;
            }
        }
    }
    // Starts at -1 because 0 is itself a reference in the table; the lowest match is taken.
    int inDialTone = -1;
    for (int reference = 0; reference < ReferenceTable::kCount; ++reference) {
        if (references_.inUse(reference) && calls_.state(reference) == LINECALLSTATE_DIALTONE) {
            inDialTone = reference;
            break;
        }
    }

    const Failure failure{AwaitedAnswer::MakeCall, Kind::MakeCallFailed};
    const std::uint64_t chain = queue_.newChain();
    std::vector<Step> steps;
    if (inDialTone >= 0) {
        Step release;
        commands_.commandStep(release, command::kRelease, inDialTone, nullptr, failure);
        // A reference the telephone has let go of meanwhile needs no release.
        release.wanted = [this, inDialTone, incarnation = references_.incarnation(inDialTone)] {
            // The incarnation was captured when the step was built. If the reference is let go and
            // given to a new call before the step's turn, the number is the same but the
            // incarnation differs, and the new call is left alone.
            return references_.stillTheCall(inDialTone, incarnation);
        };
        // A release that is no longer needed must not fail the new call, so dropping it does
        // nothing.
        release.onDropped = [] {};
        steps.push_back(std::move(release));
        // This step carries no command and only waits. If the dial-tone reference were the one
        // still in use when the dialling step is composed, the count would be 1 and the
        // consultation form would be sent instead of a plain call.
        Step released;
        released.ready = [this, inDialTone] { return !references_.inUse(inDialTone); };
        released.readyLimit = kReleaseWaitLimit;
        steps.push_back(std::move(released));
    }
    if (held != 0) {
        Step connected;
        connected.ready = [this, held] { return calls_.state(held) == LINECALLSTATE_CONNECTED; };
        connected.readyLimit = kHeldCallWaitLimit;
        steps.push_back(std::move(connected));
    }
    // A consultation call while another call is still in use when the
    // command's turn comes, a call of its own otherwise.
    dialling.compose = [this, number = std::string(digits != nullptr ? digits : "")] {
        // Runs when the command's turn comes, after the steps before it. The digits were copied
        // into number because the caller's buffer need not live that long; null digits become an
        // empty string.
        const char* form = references_.countInUse() > 0 ? command::kConsult : command::kCall;
        return commandLine(form, 0, number.c_str());
    };
    steps.push_back(std::move(dialling));

    // All steps share one chain number and one failure, so a failed release is reported as
    // MakeCallFailed just like a failed dialling command.
    for (Step& step : steps) {
        step.chain = chain;
        step.onFailed = [this, failure] { answers_.fail(failure); };
    }
    return answers_.sendAwaiting(kOtherOperation, AwaitedAnswer::MakeCall, referenceOf(call), token,
                                 [&] { return commands_.queueChain(std::move(steps)); });
}

LONG AtPhoneDevice::dial(TspCall* call, const char* digits, RequestToken token)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;
    const DWORD state = call->callState();
    // The command below gets 0 where a release gets the call's reference, so nothing in it ties
    // the digits to this call; a call in one of the three held states is refused.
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
    // The answer is awaited under the consultation call's reference, not that of the call being
    // transferred. The command is the same as in prepareAddToConference; only the slot and the
    // failure kind tell the two requests apart.
    return sendRequest(kOtherOperation, consultationCall, token,
                       {AwaitedAnswer::SetupTransfer, Kind::SetupTransferFailed},
                       command::kConsultNoDigits);
}

LONG AtPhoneDevice::prepareAddToConference(TspCall* conferenceCall, TspCall* consultationCall,
                                           RequestToken token)
{
    if (conferenceCall == nullptr || consultationCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    return sendRequest(kOtherOperation, consultationCall, token,
                       {AwaitedAnswer::PrepareAdd, Kind::PrepareAddToConferenceFailed},
                       command::kConsultNoDigits);
}

// Refused at once, as unhold and accept are below: no command is queued and the token is not
// registered, so no later completion follows from here.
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
    const bool anotherConnected = references_.lowestInState(LINECALLSTATE_CONNECTED) >= 0;
    const int reference = referenceOf(call);
    // The table the parser keeps decides, not the call object, so a call that has stopped ringing
    // is refused without a command.
    if (calls_.state(reference) != LINECALLSTATE_OFFERING)
        return PHONEERR_OPERATIONFAILED;
    const Failure failure{AwaitedAnswer::Answer, Kind::AnswerFailed};
    // With reference 1 connected and 2 offering, the alternate command is sent and names no
    // reference; with only 2 offering, the answer command is sent with 2. Both wait in the same
    // slot under the offering call's reference.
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
    if (calls_.state(own) == LINECALLSTATE_CONFERENCED)
        return PHONEERR_OPERATIONFAILED;
    // The conference call has a reference of its own in the tables, but the telephone is sent the
    // one conference_ gives. For a plain call under 2 both values are 2. The checks and the
    // awaited answer keep using own.
    const int reference = own == ReferenceTable::kConference ? conference_.reference() : own;
    Step step;
    if (!commands_.commandStep(step, command::kRelease, reference, nullptr,
                               {AwaitedAnswer::Drop, Kind::DropFailed}))
        return PHONEERR_OPERATIONFAILED;
    // Written only while the reference still names this call: a release for
    // a call the telephone has let go of (and perhaps offered anew under the
    // same reference) would end the wrong call.
    step.wanted = [this, own, incarnation = references_.incarnation(own)] {
        return references_.stillTheCall(own, incarnation);
    };
    // A release dropped as unwanted reports neither success nor failure from here.
    step.onDropped = [] {};
    return answers_.sendAwaiting(kOtherOperation, AwaitedAnswer::Drop, referenceOf(call), token,
                                 [&] { return commands_.queueStep(std::move(step)); });
}

// Releases a call that TAPI has already closed. There is no token and no awaited answer; the note
// kept in answers_ serves only to hold the releases to one per reference.
LONG AtPhoneDevice::releaseClosedCall(TspCall* call)
{
    if (call == nullptr)
        return PHONEERR_OPERATIONFAILED;
    const int own = referenceOf(call);
    const int reference = own == ReferenceTable::kConference ? conference_.reference() : own;
    if (!references_.inUse(own))
        return 0;  // the telephone has let go of it already
    // One release per reference: one already queued now releases this call,
    // the newest one under the reference.
    if (answers_.noteClosedRelease(own, references_.incarnation(own)))
        return 0;
    // Has to run on each way out: written, failed, dropped, not built or not queued. A note left
    // behind would make the next release under this reference return 0 above without queuing
    // anything.
    const auto done = [this, own] { answers_.closedReleaseDone(own); };
    Step step;
    if (!commands_.commandStep(step, command::kRelease, reference, nullptr, kNoFailure)) {
        done();
        return PHONEERR_OPERATIONFAILED;
    }
    step.wanted = [this, own] {
        // Read at the step's turn, unlike in drop, which captures it. If the call under reference
        // 1 ends and a new one there is closed while the release still waits, no second step is
        // queued; this one finds the newer incarnation and releases the new call.
        const auto incarnation = answers_.closedRelease(own);
        return incarnation && references_.stillTheCall(own, *incarnation);
    };
    step.onWritten = done;
    step.onFailed = done;
    step.onDropped = done;
    const LONG queued = commands_.queueStep(std::move(step));
    if (queued != 0)
        done();
    return queued;
}

LONG AtPhoneDevice::swapHold(TspCall* activeCall, TspCall* heldCall, RequestToken token)
{
    if (activeCall == nullptr || heldCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    // The command names neither call, so the held one is only checked for null; the answer is
    // awaited under the active call's reference.
    return sendRequest(kSwapHoldOperation, activeCall, token,
                       {AwaitedAnswer::Swap, Kind::SwapHoldFailed}, command::kAlternate);
}

LONG AtPhoneDevice::completeTransfer(TspCall* call, TspCall* consultationCall, RequestToken token)
{
    if (call == nullptr || consultationCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    // As in setupTransfer, the consultation call's reference is the one that awaits the answer.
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
    // Reported as unavailable rather than failed, so the caller can tell a telephone without
    // conferences from calls in the wrong state.
    if (texts_.conferenceUnavailable())
        return PHONEERR_OPERATIONUNAVAIL;
    if (referenceOf(conferenceCall) != ReferenceTable::kConference)
        return PHONEERR_OPERATIONFAILED;
    const Failure failure{AwaitedAnswer::AddToConference, Kind::AddToConferenceFailed};
    Step step;
    if (!commands_.commandStep(step, command::kCall, 0, texts_.conferenceSuffix().c_str(), failure))
        return PHONEERR_OPERATIONFAILED;
    // Numbers the attempts across both conference requests, which share the counter. If this is
    // attempt 4 and another request makes it 5, the timer of 4 finds a different number and does
    // nothing.
    const std::uint64_t attempt = ++conferenceAttempt_;
    step.onWritten = [this, attempt, failure] {
        // Started from onWritten, so time spent waiting in the queue does not use up the
        // telephone's limit.
        queue_.after(kConferenceWaitLimit, [this, attempt, failure] {
            if (conferenceAttempt_.load() == attempt)
                answers_.fail(failure);
        });
    };
    return answers_.sendAwaiting(kAddToConferenceOperation, AwaitedAnswer::AddToConference,
                                 referenceOf(consultationCall), token,
                                 [&] { return commands_.queueStep(std::move(step)); });
}

LONG AtPhoneDevice::completeTransferAsConference(TspCall* call, TspCall* consultationCall,
                                                 TspCall* conferenceCall, RequestToken token)
{
    if (call == nullptr || consultationCall == nullptr || conferenceCall == nullptr)
        return PHONEERR_OPERATIONFAILED;
    answers_.setPendingOperation(kCompleteTransferAsConferenceOperation);
    if (texts_.conferenceUnavailable())
        return PHONEERR_OPERATIONUNAVAIL;
    const Failure failure{AwaitedAnswer::TransferConsult, Kind::CompleteTransferFailed};
    Step step;
    if (!commands_.commandStep(step, command::kCall, 0, texts_.conferenceSuffix().c_str(), failure))
        return PHONEERR_OPERATIONFAILED;
    // Three calls await the outcome under one token, while sendAwaiting takes a single slot, so
    // they are registered by hand. This comes before queuing because the writer may send the
    // command, and the telephone answer it, before this thread goes on.
    answers_.expect(AwaitedAnswer::TransferConsult, referenceOf(consultationCall), token);
    answers_.expect(AwaitedAnswer::ConferenceCall, referenceOf(conferenceCall), token);
    answers_.expect(AwaitedAnswer::TransferCall, referenceOf(call), token);
    const std::uint64_t attempt = ++conferenceAttempt_;
    step.onWritten = [this, attempt, failure] {
        queue_.after(kConferenceWaitLimit, [this, attempt, failure] {
            // The timer acts only for the latest attempt and only while its answer is still
            // awaited. Without the second test, a conference that was set up in time would be
            // reset below when the limit runs out.
            if (conferenceAttempt_.load() != attempt || !answers_.awaits(failure.slot))
                return;
            conference_.reset();
            answers_.fail(failure);
        });
    };
    const LONG queued = commands_.queueStep(std::move(step));
    if (queued != 0) {
        // The command will not be sent, so no slot may stay behind for a later message to match.
        answers_.clearTransferSlots();
    } else {
        // The conference call waits for the telephone to name it.
        reporter_.callCreated(token);
    }
    return queued;
}
