// The parser of the telephone's messages: each complete line becomes zero or
// more events for the line, and keeps the link's record of the telephone's
// call references, its conference and the requests awaiting an answer.
// Runs on the link's parser thread, one line at a time; the line is called
// with no lock of the link held.
#include "link/at_phone_device.h"

#include <cstring>

#include "link/command_set.h"
#include "link/message_fields.h"
#include "link/message_tables.h"
#include "config/diagnostics.h"
#include "link/phone_event_sink.h"
#include "port/tsp_connection.h"

namespace {

constexpr int kConference = ReferenceTable::kConference;

// Answers to commands that report for the reference in the message whether
// or not a request awaited them.
struct AcknowledgeRow {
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
    int count;
};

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

constexpr std::uint32_t kEarlyOutgoingStates = LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING |
                                               LINECALLSTATE_PROCEEDING | LINECALLSTATE_RINGBACK;

}  // namespace

void AtPhoneDevice::parseMessage(const char* text)
{
    if (text == nullptr || text[0] == '\0' || line() == nullptr)
        return;
    dispatchMessage(text);
    // Commands waiting for the telephone look again at what changed.
    queue_.noteChange();
}

// Each message by its leading token. A message that names a call reference
// has it checked first: one the link cannot keep track of is not the
// telephone's, and the message is ignored.
void AtPhoneDevice::dispatchMessage(const char* text)
{
    if (static_cast<unsigned char>(text[0]) < 'A') {
        storePhoneVersion(text);
        return;
    }
    using Handler = void (AtPhoneDevice::*)(const char* text, int reference);
    struct Row {
        const char* token;
        bool namesReference;
        Handler handle;  // none: nothing to do
    };
    static constexpr Row kRows[] = {
        {"OK", false, nullptr},
        {"ERROR", false, nullptr},
        {"ACK", false, &AtPhoneDevice::acknowledge},
        {"REJ", false, &AtPhoneDevice::reject},
        {"INF", true, &AtPhoneDevice::onInformation},
        {"REL", true, &AtPhoneDevice::onRelease},
        {"DIS", true, &AtPhoneDevice::onDisconnect},
        {"USE", true, &AtPhoneDevice::onUse},
        {"SPS", true, &AtPhoneDevice::onSpeechPath},
        {"SPE", true, &AtPhoneDevice::onSpeechEnd},
        {"CAL", true, &AtPhoneDevice::onOffering},
    };
    for (const Row& row : kRows) {
        if (!startsWith(text, row.token))
            continue;
        const int reference = row.namesReference ? messageReference(text) : 0;
        if (row.handle != nullptr && ReferenceTable::valid(reference))
            (this->*row.handle)(text, reference);
        return;
    }
}

void AtPhoneDevice::onRelease(const char* text, int reference)
{
    if (conference_.active() && reference == conference_.reference())
        endConference(text);
    else
        release(text, reference);
}

void AtPhoneDevice::onDisconnect(const char* text, int reference)
{
    report(causeKind(text), reference);
    references_.setState(reference, LINECALLSTATE_DISCONNECTED);
}

void AtPhoneDevice::onSpeechEnd(const char* text, int reference)
{
    refresh(text, reference, false);
}

void AtPhoneDevice::report(PhoneEventKind kind, int reference)
{
    eventRecord_.setCallReference(reference);
    eventRecord_.setKind(kind);
    deliver(eventRecord_);
}

void AtPhoneDevice::onInformation(const char* text, int reference)
{
    if (tokenAt(text, 4, "DAD")) {
        int dialled = reference;
        if (!conference_.active()) {
            eventRecord_.reset();
        } else {
            // The consultation call of a conference: the earliest outgoing one.
            dialled = references_.lowestInState(kEarlyOutgoingStates);
            if (dialled < 0)
                return;
        }
        report(PhoneEventKind::Dialing, dialled);
        report(PhoneEventKind::Proceeding, dialled);
        report(PhoneEventKind::Ringback, dialled);
        references_.setState(dialled, LINECALLSTATE_RINGBACK);
    } else if (tokenAt(text, 4, "PDP")) {
        if (tokenAt(text, 7, "Konf. eingerichtet"))
            setUpConference(text, reference);
    } else {
        refresh(text, reference, true);
    }
}

void AtPhoneDevice::refresh(const char* text, int reference, bool withConnectedFields)
{
    if (conference_.active() && conference_.reference() == reference)
        reference = kConference;
    const std::uint32_t state = lineState(reference);
    readPartyFields(text, eventRecord_);
    if (state == LINECALLSTATE_CONNECTED && withConnectedFields)
        readConnectedFields(text, eventRecord_);
    report(refreshKind(state), reference);
}

void AtPhoneDevice::release(const char* text, int reference)
{
    const std::uint32_t state = lineState(reference);
    if ((state == LINECALLSTATE_ONHOLDPENDTRANSFER || state == LINECALLSTATE_ONHOLDPENDCONF) &&
        saveCall(0, reference)) {
        // A held call released by the telephone is kept to be announced
        // again by the next conference set-up.
        conference_.kept(0).setCallReference(ReferenceTable::kFirstKept);
        conference_.setKeptCount(1);
    }
    const PhoneEventKind cause = causeKind(text);
    references_.setInUse(reference, false);
    if (const auto dropped = takeAnswer(AwaitedAnswer::Drop, LINECALLSTATE_OFFERING)) {
        report(PhoneEventKind::DropDone, dropped->reference);
        settle(dropped, 0);
    }
    if (references_.countInUse() == 1)
        sendFollowUp(command::kReturn);
    if (conference_.active() && lineState(kConference) == LINECALLSTATE_ONHOLDPENDCONF)
        sendFollowUp(command::kReturn);
    readPartyFields(text, eventRecord_);
    // The line's drop of it completes at once from now on.
    eventRecord_.setReleasedByTelephone(true);
    report(cause, reference);
    eventRecord_.setReleasedByTelephone(false);
    report(PhoneEventKind::Idle, reference);
    references_.setState(reference, LINECALLSTATE_UNKNOWN);
}

// A new reference named by the telephone completes the request that waits
// for one.
void AtPhoneDevice::completeNewReference(int reference, bool withMakeCall)
{
    struct Row {
        AwaitedAnswer answer;
        PhoneEventKind done;
    };
    static constexpr Row kRows[] = {
        {AwaitedAnswer::SetupTransfer, PhoneEventKind::SetupTransferDone},
        {AwaitedAnswer::PrepareAdd, PhoneEventKind::PrepareAddToConferenceDone},
        {AwaitedAnswer::MakeCall, PhoneEventKind::MakeCallDone},
    };
    for (const Row& row : kRows) {
        if (row.answer == AwaitedAnswer::MakeCall && !withMakeCall)
            return;
        if (const auto waiting = takeAnswer(row.answer)) {
            report(row.done, reference);
            settle(waiting, 0);
            return;
        }
    }
}

bool AtPhoneDevice::releaseLateAnswer(int reference)
{
    if (awaitsAnswer(AwaitedAnswer::MakeCall) || awaitsAnswer(AwaitedAnswer::SetupTransfer) ||
        awaitsAnswer(AwaitedAnswer::PrepareAdd))
        return false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (lateNewCalls_ == 0 || CommandQueue::Clock::now() - lateSince_ > kLateAnswerWindow)
            return false;
        --lateNewCalls_;
    }
    // The call exists on the telephone only: it is released, and what the
    // telephone says of it until then belongs to no call of the line.
    references_.setInUse(reference, true);
    sendFollowUp(command::kRelease, reference);
    if (TspConnection* connection = this->connection())
        reportLateAnswerReleased(lineValueName(),
                                 connection->settings() != nullptr ? connection->settings() : "",
                                 reference);
    return true;
}

void AtPhoneDevice::onUse(const char*, int reference)
{
    if (conference_.active() && !conference_.onHold()) {
        // A consultation call while the conference runs: the conference is held.
        report(PhoneEventKind::OnHoldPendConference, kConference);
        references_.setState(kConference, LINECALLSTATE_ONHOLDPENDCONF);
        conference_.setOnHold(true);
        if (calls_.has(reference)) {
            references_.setInUse(reference, true);
            if (lineState(reference) == LINECALLSTATE_ONHOLDPENDTRANSFER) {
                report(PhoneEventKind::Connected, reference);
                references_.setState(reference, LINECALLSTATE_CONNECTED);
            } else {
                report(PhoneEventKind::DialtoneNormal, reference);
                references_.setState(reference, LINECALLSTATE_DIALTONE);
            }
        } else {
            if (!references_.inUse(reference)) {
                references_.setInUse(reference, true);
                completeNewReference(reference, false);
            }
            references_.setInUse(reference, true);
            report(PhoneEventKind::DialtoneNormal, reference);
            references_.setState(reference, LINECALLSTATE_DIALTONE);
        }
    } else if (conference_.onHold()) {
        // Back to the held conference; the consultation call is held.
        const int connected = references_.lowestInState(LINECALLSTATE_CONNECTED);
        if (connected >= 0) {
            report(PhoneEventKind::OnHoldPendTransfer, connected);
            references_.setState(connected, LINECALLSTATE_ONHOLDPENDTRANSFER);
        }
        report(PhoneEventKind::Connected, kConference);
        references_.setState(kConference, LINECALLSTATE_CONNECTED);
        conference_.setOnHold(false);
    } else {
        if (!references_.inUse(reference) && releaseLateAnswer(reference))
            return;
        holdOthers(reference);
        if (!references_.inUse(reference)) {
            references_.setInUse(reference, true);
            completeNewReference(reference, true);
            report(PhoneEventKind::DialtoneNormal, reference);
            references_.setState(reference, LINECALLSTATE_DIALING);
        } else {
            report(PhoneEventKind::Connected, reference);
            references_.setState(reference, LINECALLSTATE_CONNECTED);
        }
    }
}

// Every other reference in use is held pending a transfer.
void AtPhoneDevice::holdOthers(int reference)
{
    for (int other = 0; other < ReferenceTable::kCount; ++other) {
        if (other != reference && references_.inUse(other)) {
            report(PhoneEventKind::OnHoldPendTransfer, other);
            references_.setState(other, LINECALLSTATE_ONHOLDPENDTRANSFER);
        }
    }
}

void AtPhoneDevice::onSpeechPath(const char* text, int reference)
{
    if (!conference_.active()) {
        holdOthers(reference);
        if (partyFieldAfterReference(text))
            report(PhoneEventKind::Accepted, reference);
        readPartyFields(text, eventRecord_);
        readConnectedFields(text, eventRecord_);
    } else {
        report(PhoneEventKind::OnHoldPendConference, kConference);
        conference_.setOnHold(true);
        if (partyFieldAfterReference(text) ||
            references_.state(reference) == LINECALLSTATE_OFFERING)
            report(PhoneEventKind::Accepted, reference);
        readPartyFields(text, eventRecord_);
    }
    report(PhoneEventKind::Connected, reference);
    references_.setState(reference, LINECALLSTATE_CONNECTED);
    eventRecord_.reset();
}

void AtPhoneDevice::onOffering(const char* text, int reference)
{
    if (references_.inUse(reference))
        return;
    references_.setInUse(reference, true);
    readPartyFields(text, eventRecord_);
    report(PhoneEventKind::Offering, reference);
    references_.setState(reference, LINECALLSTATE_OFFERING);
    eventRecord_.reset();
}

void AtPhoneDevice::acknowledge(const char* text, int)
{
    const char digit = text[3];
    const int reference = (digit >= '0' && digit <= '9') ? digit - '0' : 0;

    if (tokenAt(text, 4, "CAL")) {
        const int pending = pendingOperation_.load();
        if (pending == kCompleteTransferAsConferenceOperation) {
            const auto transfer = clearTransferSlots();
            report(PhoneEventKind::CompleteTransferDone, reference);
            settle(transfer, 0);
            pendingOperation_.store(kNoOperation);
        } else if (pending == kAddToConferenceOperation) {
            const auto adding = takeAnswer(AwaitedAnswer::AddToConference);
            report(PhoneEventKind::AddToConferenceDone, reference);
            settle(adding, 0);
            pendingOperation_.store(kNoOperation);
        } else if (const auto dial = takeAnswer(AwaitedAnswer::Dial)) {
            report(PhoneEventKind::DialDone, reference);
            settle(dial, 0);
        }
        return;
    }
    for (const AcknowledgeRow& row : kAcknowledgements) {
        if (tokenAt(text, 4, row.command)) {
            const auto waiting = takeAnswer(row.slot);
            report(row.kind, reference);
            settle(waiting, 0);
            return;
        }
    }
    if (tokenAt(text, 4, "ALT")) {
        // One report: an awaited answer wins over an awaited swap. With
        // neither awaited, only a swap as the last request sent is reported.
        const auto swap = takeAnswer(AwaitedAnswer::Swap);
        if (const auto answer = takeAnswer(AwaitedAnswer::Answer)) {
            report(PhoneEventKind::AnswerDone, reference);
            settle(answer, 0);
        } else if (swap || pendingOperation_.load() == kSwapHoldOperation) {
            report(PhoneEventKind::SwapHoldDone, reference);
            settle(swap, 0);
        }
        return;
    }
    if (tokenAt(text, 4, "TRA")) {
        const auto transfer = clearTransferSlots();
        report(PhoneEventKind::CompleteTransferDone, reference);
        settle(transfer, 0);
    }
}

void AtPhoneDevice::reject(const char* text, int)
{
    for (const RejectRow& row : kRejections) {
        if (!tokenAt(text, 6, row.command))
            continue;
        for (int i = 0; i < row.count; ++i) {
            if (const auto waiting = takeAnswer(row.candidates[i].slot)) {
                if (row.candidates[i].slot == AwaitedAnswer::TransferConsult)
                    clearTransferSlots();
                report(row.candidates[i].kind, waiting->reference);
                settle(waiting, PHONEERR_OPERATIONFAILED);
                return;
            }
        }
        return;
    }
}
