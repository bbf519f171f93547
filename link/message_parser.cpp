/*
 * Turns complete lines from the telephone into call events for the line and into results for
 * waiting requests. dispatchMessage picks a handler by the leading token; the handler updates the
 * reference table and the conference state, fills the shared eventRecord_ and reports. Where a
 * line answers a request, the request is taken out of its slot first, the event is reported next,
 * and the request is settled last. Because the handlers share one record, the order of filling,
 * reporting and resetting decides which party data an event carries.
 */
#include "link/message_parser.h"

#include <string>

#include "config/diagnostics.h"
#include "link/command_set.h"
#include "link/message_fields.h"
#include "link/message_tables.h"
#include "link/phone_event_sink.h"
#include "port/tsp_connection.h"

namespace {

constexpr int kConference = ReferenceTable::kConference;

// Answers to commands that report for the reference in the message whether
// or not a request awaited them.
struct AcknowledgeRow {
    // Looked for at offset 4, behind "ACK" and a one-digit reference: "ACK2REL" reports DropDone
    // for reference 2.
    const char* command;
    AwaitedAnswer slot;
    PhoneEventKind kind;
};

constexpr AcknowledgeRow kAcknowledgements[] = {
    {"ANS", AwaitedAnswer::Answer, PhoneEventKind::AnswerDone},
    {"RED", AwaitedAnswer::Redirect, PhoneEventKind::RedirectDone},
    {"REL", AwaitedAnswer::Drop, PhoneEventKind::DropDone},
};

// Refusals report for the first awaiting request of the row, in this order.
struct RejectRow {
    const char* command;
    struct Candidate {
        AwaitedAnswer slot;
        PhoneEventKind kind;
    } candidates[3];
    // Rows with fewer than three candidates leave the rest zero-initialised, which would still
    // read as a slot and an event kind, so the search must stop at this count.
    int count;
};

// A command that serves several requests lists them by priority. If "CON" is refused while no
// transfer set-up waits but a prepared conference addition does, PrepareAddToConferenceFailed is
// reported and a waiting MakeCall stays untouched.
constexpr RejectRow kRejections[] = {
    {"CAL",
     {{AwaitedAnswer::Dial, PhoneEventKind::DialFailed},
      {AwaitedAnswer::MakeCall, PhoneEventKind::MakeCallFailed}},
     2},
    {"CON",
     {{AwaitedAnswer::SetupTransfer, PhoneEventKind::SetupTransferFailed},
      {AwaitedAnswer::PrepareAdd, PhoneEventKind::PrepareAddToConferenceFailed},
      {AwaitedAnswer::MakeCall, PhoneEventKind::MakeCallFailed}},
     3},
    {"ANS", {{AwaitedAnswer::Answer, PhoneEventKind::AnswerFailed}}, 1},
    {"RED", {{AwaitedAnswer::Redirect, PhoneEventKind::RedirectFailed}}, 1},
    {"REL", {{AwaitedAnswer::Drop, PhoneEventKind::DropFailed}}, 1},
    {"ALT", {{AwaitedAnswer::Swap, PhoneEventKind::SwapHoldFailed}}, 1},
    {"TRA", {{AwaitedAnswer::TransferConsult, PhoneEventKind::CompleteTransferFailed}}, 1},
};

bool startsWith(const char* text, const char* token)
{
    return tokenAt(text, 0, token);
}

// TAPI call states are single bits, so this mask finds a reference in whichever of the four states
// it is.
constexpr std::uint32_t kEarlyOutgoingStates = LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING |
                                               LINECALLSTATE_PROCEEDING | LINECALLSTATE_RINGBACK;

}  // namespace

MessageParser::MessageParser(const TspDevice& device, const Parts& parts)
    : device_(device),
      parts_(parts),
      conferenceMessages_(eventRecord_, {parts.references, parts.conference, parts.calls,
                                         parts.reporter, parts.answers})
{
}

// Each message by its leading token. A message that names a call reference
// has it checked first: one the link cannot keep track of is not the
// telephone's, and the message is ignored.
void MessageParser::dispatchMessage(const char* text)
{
    // Digits and most punctuation sort below 'A', and so does the terminator, so an empty line
    // also lands here. The cast keeps bytes from 0x80 up from turning negative and being taken for
    // version text.
    if (static_cast<unsigned char>(text[0]) < 'A') {
        storePhoneVersion(text);
        return;
    }
    using Handler = void (MessageParser::*)(const char* text, int reference);
    struct Row {
        const char* token;
        bool namesReference;
        Handler handle;  // none: nothing to do
    };
    static constexpr Row kRows[] = {
        {"OK", false, nullptr},
        {"ERROR", false, nullptr},
        {"ACK", false, &MessageParser::acknowledge},
        {"REJ", false, &MessageParser::reject},
        {"INF", true, &MessageParser::onInformation},
        {"REL", true, &MessageParser::onRelease},
        {"DIS", true, &MessageParser::onDisconnect},
        {"USE", true, &MessageParser::onUse},
        {"SPS", true, &MessageParser::onSpeechPath},
        {"SPE", true, &MessageParser::onSpeechEnd},
        {"CAL", true, &MessageParser::onOffering},
    };
    for (const Row& row : kRows) {
        if (!startsWith(text, row.token))
            continue;
        // Reading stops at the first non-digit, so "INF2DAD30" gives 2, while an oversized number
        // gives -1. Rows that name no reference pass 0; acknowledge and reject ignore it and look
        // into the text themselves.
        const int reference = row.namesReference ? messageReference(text) : 0;
        if (row.handle != nullptr && ReferenceTable::valid(reference))
            (this->*row.handle)(text, reference);
        return;
    }
}

// The running conference has a call reference of its own on the telephone. A release naming it
// ends the whole conference, while a release of another reference concerns that one call.
void MessageParser::onRelease(const char* text, int reference)
{
    if (parts_.conference.active() && reference == parts_.conference.reference())
        conferenceMessages_.endConference(text);
    else
        release(text, reference);
}

// The reference stays in use after a disconnect; it is freed when the release message for it
// arrives.
void MessageParser::onDisconnect(const char* text, int reference)
{
    report(causeKind(text), reference);
    parts_.references.setState(reference, LINECALLSTATE_DISCONNECTED);
}

void MessageParser::onSpeechEnd(const char* text, int reference)
{
    refresh(text, reference, false);
}

void MessageParser::report(PhoneEventKind kind, int reference)
{
    parts_.reporter.report(eventRecord_, kind, reference);
}

void MessageParser::storePhoneVersion(const char* text)
{
    const std::string version = parts_.texts.setPhoneVersion(text);
    if (PhoneEventSink* sink = device_.line())
        sink->setPhoneVersion(version.c_str());
}

void MessageParser::onInformation(const char* text, int reference)
{
    // The field follows a one-digit reference, hence offset 4. Without a conference, "INF1DAD20"
    // reports Dialing, Proceeding and Ringback for reference 1, in that order, and leaves it in
    // the ringback state.
    if (tokenAt(text, 4, "DAD")) {
        int dialled = reference;
        if (!parts_.conference.active()) {
            eventRecord_.reset();
        } else {
            // The consultation call of a conference: the earliest outgoing one.
            dialled = parts_.references.lowestInState(kEarlyOutgoingStates);
            // No call is in an early outgoing state, so the dialled number has no call to belong
            // to and the message is dropped.
            if (dialled < 0)
                return;
        }
        report(PhoneEventKind::Dialing, dialled);
        report(PhoneEventKind::Proceeding, dialled);
        report(PhoneEventKind::Ringback, dialled);
        parts_.references.setState(dialled, LINECALLSTATE_RINGBACK);
    } else if (tokenAt(text, 4, "PDP")) {
        // Other texts under this field are ignored; they do not fall through to a refresh.
        if (tokenAt(text, 7, "Konf. eingerichtet"))
            conferenceMessages_.setUpConference(text, reference);
    } else {
        refresh(text, reference, true);
    }
}

void MessageParser::refresh(const char* text, int reference, bool withConnectedFields)
{
    // The line knows the conference under kConference, not under the telephone's number for it, so
    // the state lookup and the report both need the translated reference.
    if (parts_.conference.active() && parts_.conference.reference() == reference)
        reference = kConference;
    const std::uint32_t state = parts_.calls.state(reference);
    readPartyFields(text, eventRecord_);
    // readPartyFields has just reset the record, so the connected fields must be read second. For
    // a connected call, "INF1OAD25" then gives 25 as both the caller's and the connected party's
    // number.
    if (state == LINECALLSTATE_CONNECTED && withConnectedFields)
        readConnectedFields(text, eventRecord_);
    report(refreshKind(state), reference);
}

void MessageParser::release(const char* text, int reference)
{
    // The state is taken before the steps below free the reference and report its end; it decides
    // whether the call is worth keeping.
    const std::uint32_t state = parts_.calls.state(reference);
    if ((state == LINECALLSTATE_ONHOLDPENDTRANSFER || state == LINECALLSTATE_ONHOLDPENDCONF) &&
        conferenceMessages_.saveCall(0, reference)) {
        // A held call released by the telephone is kept to be announced
        // again by the next conference set-up.
        parts_.conference.kept(0).setCallReference(ReferenceTable::kFirstKept);
        parts_.conference.setKeptCount(1);
    }
    const PhoneEventKind cause = causeKind(text);
    parts_.references.setInUse(reference, false);
    // The drop is reported for the reference it was requested for, which need not be the one in
    // this message.
    if (const auto dropped = parts_.answers.take(AwaitedAnswer::Drop, LINECALLSTATE_OFFERING)) {
        report(PhoneEventKind::DropDone, dropped->reference);
        parts_.answers.settle(dropped, 0);
    }
    // The released reference was freed above and no longer counts. With references 1 and 2 in use,
    // a release of 2 leaves a count of 1, and the return command is sent for the remaining call.
    if (parts_.references.countInUse() == 1)
        parts_.commands.sendFollowUp(command::kReturn);
    if (parts_.conference.active() &&
        parts_.calls.state(kConference) == LINECALLSTATE_ONHOLDPENDCONF)
        parts_.commands.sendFollowUp(command::kReturn);
    readPartyFields(text, eventRecord_);
    // The line's drop of it completes at once from now on.
    eventRecord_.setReleasedByTelephone(true);
    report(cause, reference);
    // The flag covers the cause report alone. It is set after readPartyFields, which resets the
    // record, and taken back here so that the Idle report and later messages do not carry it.
    eventRecord_.setReleasedByTelephone(false);
    report(PhoneEventKind::Idle, reference);
    parts_.references.setState(reference, LINECALLSTATE_UNKNOWN);
}

// A new reference named by the telephone completes the request that waits
// for one.
void MessageParser::completeNewReference(int reference, bool withMakeCall)
{
    struct Row {
        AwaitedAnswer answer;
        PhoneEventKind done;
    };
    // One new reference completes at most one request, the first one waiting in this order.
    // MakeCall must stay last, because the loop returns at that row when withMakeCall is false and
    // would skip anything behind it.
    static constexpr Row kRows[] = {
        {AwaitedAnswer::SetupTransfer, PhoneEventKind::SetupTransferDone},
        {AwaitedAnswer::PrepareAdd, PhoneEventKind::PrepareAddToConferenceDone},
        {AwaitedAnswer::MakeCall, PhoneEventKind::MakeCallDone},
    };
    for (const Row& row : kRows) {
        if (row.answer == AwaitedAnswer::MakeCall && !withMakeCall)
            return;
        if (const auto waiting = parts_.answers.take(row.answer)) {
            report(row.done, reference);
            parts_.answers.settle(waiting, 0);
            return;
        }
    }
}

bool MessageParser::releaseLateAnswer(int reference)
{
    // Asking also takes the late answer, so one such answer accounts for one new reference.
    if (!parts_.answers.takeLateAnswer())
        return false;
    // The call exists on the telephone only: it is released, and what the
    // telephone says of it until then belongs to no call of the line.
    parts_.references.setInUse(reference, true);
    // The reference was marked in use first, so a repeated USE no longer counts it as new and a
    // CAL for it is ignored. The telephone's REL frees it again.
    parts_.commands.sendFollowUp(command::kRelease, reference);
    if (TspConnection* connection = device_.connection())
        reportLateAnswerReleased(parts_.texts.lineValueName(),
                                 connection->settings() != nullptr ? connection->settings() : "",
                                 reference);
    return true;
}

// The same message has three meanings, chosen by the conference. While one runs, it is put on hold
// for the named call; while one is held, the message brings it back, whatever reference it names;
// without one, it opens or connects an ordinary call.
void MessageParser::onUse(const char*, int reference)
{
    if (parts_.conference.active() && !parts_.conference.onHold()) {
        // A consultation call while the conference runs: the conference is held.
        report(PhoneEventKind::OnHoldPendConference, kConference);
        parts_.references.setState(kConference, LINECALLSTATE_ONHOLDPENDCONF);
        parts_.conference.setOnHold(true);
        if (parts_.calls.has(reference)) {
            parts_.references.setInUse(reference, true);
            // A known call that was held is being picked up again and becomes connected; a known
            // call in another state gets a dial tone.
            if (parts_.calls.state(reference) == LINECALLSTATE_ONHOLDPENDTRANSFER) {
                report(PhoneEventKind::Connected, reference);
                parts_.references.setState(reference, LINECALLSTATE_CONNECTED);
            } else {
                report(PhoneEventKind::DialtoneNormal, reference);
                parts_.references.setState(reference, LINECALLSTATE_DIALTONE);
            }
        } else {
            // A repeated USE for a reference already in use must not complete a second request.
            // MakeCall is left waiting here, since a new reference beside a running conference is
            // a consultation call.
            if (!parts_.references.inUse(reference)) {
                parts_.references.setInUse(reference, true);
                completeNewReference(reference, false);
            }
            parts_.references.setInUse(reference, true);
            report(PhoneEventKind::DialtoneNormal, reference);
            parts_.references.setState(reference, LINECALLSTATE_DIALTONE);
        }
    } else if (parts_.conference.onHold()) {
        // Back to the held conference; the consultation call is held.
        const int connected = parts_.references.lowestInState(LINECALLSTATE_CONNECTED);
        // The lookup is negative when no call is connected; the conference still returns, with
        // nothing to hold.
        if (connected >= 0) {
            report(PhoneEventKind::OnHoldPendTransfer, connected);
            parts_.references.setState(connected, LINECALLSTATE_ONHOLDPENDTRANSFER);
        }
        report(PhoneEventKind::Connected, kConference);
        parts_.references.setState(kConference, LINECALLSTATE_CONNECTED);
        parts_.conference.setOnHold(false);
    } else {
        // This comes before holdOthers, so a call that is released straight away does not mark the
        // line's other calls as held.
        if (!parts_.references.inUse(reference) && releaseLateAnswer(reference))
            return;
        holdOthers(reference);
        // The first "USE1" completes a waiting request, reports a dial tone and records the
        // reference as dialling; a second "USE1" finds it in use and reports it connected.
        if (!parts_.references.inUse(reference)) {
            parts_.references.setInUse(reference, true);
            completeNewReference(reference, true);
            report(PhoneEventKind::DialtoneNormal, reference);
            parts_.references.setState(reference, LINECALLSTATE_DIALING);
        } else {
            report(PhoneEventKind::Connected, reference);
            parts_.references.setState(reference, LINECALLSTATE_CONNECTED);
        }
    }
}

// Every other reference in use is held pending a transfer.
void MessageParser::holdOthers(int reference)
{
    // The other calls' present states are not checked, so one that is already held is reported as
    // held again.
    for (int other = 0; other < ReferenceTable::kCount; ++other) {
        if (other != reference && parts_.references.inUse(other)) {
            report(PhoneEventKind::OnHoldPendTransfer, other);
            parts_.references.setState(other, LINECALLSTATE_ONHOLDPENDTRANSFER);
        }
    }
}

void MessageParser::onSpeechPath(const char* text, int reference)
{
    if (!parts_.conference.active()) {
        // The other calls are reported held before this one is reported connected, so the line is
        // not told of two connected calls at once.
        holdOthers(reference);
        if (partyFieldAfterReference(text))
            report(PhoneEventKind::Accepted, reference);
        readPartyFields(text, eventRecord_);
        // The connected fields are read without looking at the reported state, because the call
        // becomes connected by the report below. That report carries them; the Accepted report
        // above went out before the record was filled.
        readConnectedFields(text, eventRecord_);
    } else {
        report(PhoneEventKind::OnHoldPendConference, kConference);
        parts_.conference.setOnHold(true);
        // During a conference a call counts as accepted when the message names a party, or when it
        // was still offering. The recorded state is read here, before it is overwritten with
        // connected below.
        if (partyFieldAfterReference(text) ||
            parts_.references.state(reference) == LINECALLSTATE_OFFERING)
            report(PhoneEventKind::Accepted, reference);
        readPartyFields(text, eventRecord_);
    }
    report(PhoneEventKind::Connected, reference);
    parts_.references.setState(reference, LINECALLSTATE_CONNECTED);
    // The parties belong to this call; left in the shared record, they would go out with the next
    // event that does not fill it.
    eventRecord_.reset();
}

void MessageParser::onOffering(const char* text, int reference)
{
    // A repeated CAL for a known reference is dropped, so a call is offered once and its later
    // state is not set back to offering.
    if (parts_.references.inUse(reference))
        return;
    parts_.references.setInUse(reference, true);
    readPartyFields(text, eventRecord_);
    report(PhoneEventKind::Offering, reference);
    parts_.references.setState(reference, LINECALLSTATE_OFFERING);
    eventRecord_.reset();
}

void MessageParser::acknowledge(const char* text, int)
{
    // The dispatcher has matched "ACK", so this is at worst the terminator, which counts as
    // reference 0 like other non-digits.
    const char digit = text[3];
    const int reference = (digit >= '0' && digit <= '9') ? digit - '0' : 0;

    if (tokenAt(text, 4, "CAL")) {
        // One "CAL" acknowledgement may end a transfer by conference, an addition to a conference
        // or a plain dial. The pending operation is asked first and cleared once reported, so that
        // the next "CAL" is not taken for the same operation. With no such operation and no dial
        // waiting, nothing is reported.
        const int pending = parts_.answers.pendingOperation();
        if (pending == kCompleteTransferAsConferenceOperation) {
            const auto transfer = parts_.answers.clearTransferSlots();
            report(PhoneEventKind::CompleteTransferDone, reference);
            parts_.answers.settle(transfer, 0);
            parts_.answers.setPendingOperation(kNoOperation);
        } else if (pending == kAddToConferenceOperation) {
            const auto adding = parts_.answers.take(AwaitedAnswer::AddToConference);
            report(PhoneEventKind::AddToConferenceDone, reference);
            parts_.answers.settle(adding, 0);
            parts_.answers.setPendingOperation(kNoOperation);
        } else if (const auto dial = parts_.answers.take(AwaitedAnswer::Dial)) {
            report(PhoneEventKind::DialDone, reference);
            parts_.answers.settle(dial, 0);
        }
        return;
    }
    for (const AcknowledgeRow& row : kAcknowledgements) {
        if (tokenAt(text, 4, row.command)) {
            // The event goes out even when nothing was waiting; settle then receives an empty
            // result.
            const auto waiting = parts_.answers.take(row.slot);
            report(row.kind, reference);
            parts_.answers.settle(waiting, 0);
            return;
        }
    }
    if (tokenAt(text, 4, "ALT")) {
        // One report: an awaited answer wins over an awaited swap. With
        // neither awaited, only a swap as the last request sent is reported.
        const auto swap = parts_.answers.take(AwaitedAnswer::Swap);
        if (const auto answer = parts_.answers.take(AwaitedAnswer::Answer)) {
            report(PhoneEventKind::AnswerDone, reference);
            parts_.answers.settle(answer, 0);
        } else if (swap || parts_.answers.pendingOperation() == kSwapHoldOperation) {
            report(PhoneEventKind::SwapHoldDone, reference);
            parts_.answers.settle(swap, 0);
        }
        return;
    }
    if (tokenAt(text, 4, "TRA")) {
        // A transfer can occupy more than one slot, so all of them are emptied together and the
        // request found there is settled after the report.
        const auto transfer = parts_.answers.clearTransferSlots();
        report(PhoneEventKind::CompleteTransferDone, reference);
        parts_.answers.settle(transfer, 0);
    }
}

void MessageParser::reject(const char* text, int)
{
    for (const RejectRow& row : kRejections) {
        // In a refusal the command stands at offset 6, not at 4 as in an acknowledgement. The
        // failure is reported for the reference stored with the waiting request, not for one read
        // from this text. If no candidate is waiting, the refusal is ignored.
        if (!tokenAt(text, 6, row.command))
            continue;
        for (int i = 0; i < row.count; ++i) {
            if (const auto waiting = parts_.answers.take(row.candidates[i].slot)) {
                // Taking the consultation slot leaves the transfer's other slots as they were;
                // they are cleared too, so that a later acknowledgement does not find the refused
                // transfer.
                if (row.candidates[i].slot == AwaitedAnswer::TransferConsult)
                    parts_.answers.clearTransferSlots();
                report(row.candidates[i].kind, waiting->reference);
                parts_.answers.settle(waiting, PHONEERR_OPERATIONFAILED);
                return;
            }
        }
        return;
    }
}
