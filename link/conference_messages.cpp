/*
 * Turns the telephone's conference messages into reports for the line and keeps the reference
 * table in step. endConference copies the members' texts into kept entries before it reports those
 * members gone; setUpConference later walks the entries and announces each as a call that joins
 * the conference. Both work in one shared event record, so the moment it is filled or reset
 * decides what the next report carries.
 */
#include "link/conference_messages.h"

#include "link/command_set.h"
#include "link/message_fields.h"
#include "link/phone_event_sink.h"

namespace {

constexpr int kConference = ReferenceTable::kConference;

}  // namespace

ConferenceMessages::ConferenceMessages(PhoneMessage& record, const Parts& parts)
    : eventRecord_(record),
      parts_(parts)
{
}

// Sets only the reference and the kind; the other fields go out as the caller left them.
void ConferenceMessages::report(PhoneEventKind kind, int reference)
{
    parts_.reporter.report(eventRecord_, kind, reference);
}

void ConferenceMessages::endConference(const char* text)
{
    parts_.conference.setKeptCount(0);
    // Grows at most once per reference, so it never passes `reference` and stays a valid index
    // into the kept entries.
    int kept = 0;
    for (int reference = 0; reference < ReferenceTable::kCount; ++reference) {
        if (!parts_.references.inUse(reference) ||
            parts_.calls.state(reference) != LINECALLSTATE_CONFERENCED)
            continue;
        const int own = reference;
        if (!saveCall(kept, reference))
            continue;  // the line has closed it meanwhile
        // Members 1 and 2 end as entries 0 and 1 with references kFirstKept and kFirstKept + 1.
        // Members 0 and 1 fill the same entries, but the second save gives them back references 0
        // and 1.
        parts_.conference.kept(kept).setCallReference(ReferenceTable::kFirstKept + kept);
        // Kept under its own reference too; where that is the entry just
        // written, this entry is the one that stays.
        saveCall(reference, reference);
        ++kept;
        parts_.conference.setKeptCount(parts_.conference.keptCount() + 1);
        eventRecord_.setReleasedByTelephone(true);
        report(PhoneEventKind::DisconnectedNormal, own);
        eventRecord_.setReleasedByTelephone(false);
        report(PhoneEventKind::Idle, own);
        parts_.references.setInUse(own, false);
        parts_.references.setState(own, LINECALLSTATE_UNKNOWN);
    }
    // Read after the loop, so this message's party fields go into the conference's own reports and
    // not into its members'.
    readPartyFields(text, eventRecord_);
    report(PhoneEventKind::DisconnectedNormal, kConference);
    report(PhoneEventKind::Idle, kConference);
    parts_.references.setInUse(kConference, false);
    parts_.references.setState(kConference, LINECALLSTATE_UNKNOWN);
    parts_.conference.end();
}

void ConferenceMessages::setUpConference(const char* text, int reference)
{
    parts_.answers.setPendingOperation(kNoOperation);
    // With nothing kept the body does not run: no conference begins, and only a waiting request is
    // settled.
    for (int entry = 0; entry < parts_.conference.keptCount(); ++entry) {
        readPartyFields(text, eventRecord_);
        if (!parts_.conference.active()) {
            report(PhoneEventKind::OnHoldPendTransfer, reference);
            parts_.references.setState(reference, LINECALLSTATE_ONHOLDPENDTRANSFER);
            parts_.references.setInUse(kConference, true);
            parts_.references.setState(kConference, LINECALLSTATE_ONHOLDPENDCONF);
            report(PhoneEventKind::OnHoldPendConference, kConference);
        } else {
            report(PhoneEventKind::OnHoldPendConference, kConference);
            parts_.references.setState(reference, LINECALLSTATE_ONHOLDPENDCONF);
        }

        eventRecord_.reset();
        eventRecord_.setParentConferenceReference(kConference);
        report(PhoneEventKind::Connected, kConference);
        parts_.references.setState(kConference, LINECALLSTATE_CONNECTED);

        // The kept call comes back: announced as a new outgoing call that
        // connects at once.
        eventRecord_.reset();
        // Loaded only to learn the reference; the reset below keeps the saved texts out of the
        // progress reports.
        loadSavedCall(entry, eventRecord_);
        const int kept = eventRecord_.callReference();
        parts_.references.setInUse(kept, true);
        eventRecord_.reset();
        report(PhoneEventKind::DialtoneNormal, kept);
        report(PhoneEventKind::Dialing, kept);
        report(PhoneEventKind::Proceeding, kept);
        report(PhoneEventKind::Ringback, kept);
        eventRecord_.setKind(PhoneEventKind::Connected);
        // Fills in reference, texts, origin and reason but not the kind, so the Connected set
        // above stays.
        loadSavedCall(entry, eventRecord_);
        parts_.reporter.deliver(eventRecord_);
        parts_.references.setState(kept, LINECALLSTATE_CONNECTED);

        for (int member = 0; member < ReferenceTable::kCount; ++member) {
            if (member == kConference || !parts_.references.inUse(member))
                continue;
            eventRecord_.reset();
            eventRecord_.setParentConferenceReference(kConference);
            report(PhoneEventKind::Conferenced, member);
            parts_.references.setState(member, LINECALLSTATE_CONFERENCED);
        }
        parts_.conference.begin(reference);
    }

    // At most one request is settled: AddToConference is taken only when no consultation was
    // waiting. The line gets the report before the outcome.
    if (const auto consultation = parts_.answers.clearTransferSlots()) {
        report(PhoneEventKind::CompleteTransferDone, consultation->reference);
        parts_.answers.settle(consultation, 0);
    } else if (const auto adding = parts_.answers.take(AwaitedAnswer::AddToConference)) {
        report(PhoneEventKind::AddToConferenceDone, kConference);
        parts_.answers.settle(adding, 0);
    }
}

bool ConferenceMessages::saveCall(int entry, int reference)
{
    PhoneMessage& saved = parts_.conference.kept(entry);
    // Cleared before the call is looked up, so a false return leaves the entry without its earlier
    // call.
    saved.reset();
    if (!parts_.calls.texts(reference, saved.texts()))
        return false;  // the line has no call for it (TAPI has closed it)
    saved.setCallReference(reference);
    saved.setOrigin(LINECALLORIGIN_UNAVAIL);
    saved.setReason(LINECALLREASON_UNAVAIL);
    return true;
}

void ConferenceMessages::loadSavedCall(int entry, PhoneMessage& record) const
{
    const PhoneMessage& saved = parts_.conference.kept(entry);
    record.setCallReference(saved.callReference());
    record.texts() = saved.texts();
    record.setOrigin(saved.origin());
    record.setReason(saved.reason());
}
