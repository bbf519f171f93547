// The telephone's conference as the parser follows it: its set-up, which
// announces the kept calls again and makes the others its members, and its
// end, which keeps its members to be announced by the next set-up. Parser
// thread; the conference's own record is ConferenceState.
#include "link/at_phone_device.h"

#include "link/command_set.h"
#include "link/message_fields.h"
#include "link/phone_event_sink.h"

namespace {

constexpr int kConference = ReferenceTable::kConference;

}  // namespace

HTAPICALL AtPhoneDevice::conferenceCallHandle()
{
    PhoneEventSink* sink = line();
    return sink != nullptr ? sink->tapiHandleOf(kConference) : HTAPICALL{};
}

// Copies each conferenced call into the kept entries before reporting it idle, because saveCall
// reads the call from the line. Members with references 1 and 2 end up in entries 0 and 1, with a
// kept count of 2.
void AtPhoneDevice::endConference(const char* text)
{
    conference_.setKeptCount(0);
    int kept = 0;
    for (int reference = 0; reference < ReferenceTable::kCount; ++reference) {
        if (!references_.inUse(reference) || lineState(reference) != LINECALLSTATE_CONFERENCED)
            continue;
        const int own = reference;
        // A failed copy does not advance kept, so the next member uses the same entry.
        if (!saveCall(kept, reference))
            continue;  // the line has closed it meanwhile
        conference_.kept(kept).setCallReference(ReferenceTable::kFirstKept + kept);
        if (PhoneEventSink* sink = line())
            sink->markReleasedByPhone(reference);
        // Kept under its own reference too; where that is the entry just
        // written, this entry is the one that stays.
        saveCall(reference, reference);
        ++kept;
        conference_.setKeptCount(conference_.keptCount() + 1);
        report(PhoneEventKind::DisconnectedNormal, own);
        report(PhoneEventKind::Idle, own);
        references_.setInUse(own, false);
        references_.setState(own, LINECALLSTATE_UNKNOWN);
    }
    // Read only after the members' reports, just ahead of the conference's own.
    readPartyFields(text, eventRecord_);
    report(PhoneEventKind::DisconnectedNormal, kConference);
    report(PhoneEventKind::Idle, kConference);
    references_.setInUse(kConference, false);
    references_.setState(kConference, LINECALLSTATE_UNKNOWN);
    // Clears only the active flag; the kept calls and their count stay for setUpConference.
    conference_.end();
}

// Runs one round per kept call, each bringing that call back and joining the calls in use to the
// conference, then settles a request that was waiting for this message. With nothing kept, no
// round runs and begin is not reached.
void AtPhoneDevice::setUpConference(const char* text, int reference)
{
    pendingOperation_.store(kNoOperation);
    for (int entry = 0; entry < conference_.keptCount(); ++entry) {
        readPartyFields(text, eventRecord_);
        // With no conference active, the first round takes this branch; begin at the end of that
        // round sends later rounds to the other one.
        if (!conference_.active()) {
            report(PhoneEventKind::OnHoldPendTransfer, reference);
            references_.setState(reference, LINECALLSTATE_ONHOLDPENDTRANSFER);
            references_.setInUse(kConference, true);
            references_.setState(kConference, LINECALLSTATE_ONHOLDPENDCONF);
            report(PhoneEventKind::OnHoldPendConference, kConference);
        } else {
            report(PhoneEventKind::OnHoldPendConference, kConference);
            references_.setState(reference, LINECALLSTATE_ONHOLDPENDCONF);
        }

        eventRecord_.reset();
        eventRecord_.setParentConferenceCall(conferenceCallHandle());
        report(PhoneEventKind::Connected, kConference);
        references_.setState(kConference, LINECALLSTATE_CONNECTED);

        // The kept call comes back: announced as a new outgoing call that
        // connects at once.
        eventRecord_.reset();
        loadSavedCall(entry, eventRecord_);
        // Taken out of the record now, because the reset that follows would lose it.
        const int kept = eventRecord_.callReference();
        references_.setInUse(kept, true);
        eventRecord_.reset();
        report(PhoneEventKind::DialtoneNormal, kept);
        report(PhoneEventKind::Dialing, kept);
        report(PhoneEventKind::Proceeding, kept);
        report(PhoneEventKind::Ringback, kept);
        // Sent straight to the sink with the saved texts, origin and reason. loadSavedCall does
        // not set the kind, so it can be set beforehand.
        eventRecord_.setKind(PhoneEventKind::Connected);
        loadSavedCall(entry, eventRecord_);
        if (PhoneEventSink* sink = line())
            sink->onPhoneEvent(eventRecord_);
        references_.setState(kept, LINECALLSTATE_CONNECTED);

        // Covers every reference in use except the conference itself, so a second round reports
        // the earlier members again.
        for (int member = 0; member < ReferenceTable::kCount; ++member) {
            if (member == kConference || !references_.inUse(member))
                continue;
            eventRecord_.reset();
            eventRecord_.setParentConferenceCall(conferenceCallHandle());
            report(PhoneEventKind::Conferenced, member);
            references_.setState(member, LINECALLSTATE_CONFERENCED);
        }
        conference_.begin(reference);
    }

    // The transfer slots are tried first, and the AddToConference answer is taken only when they
    // yield nothing: one message settles at most one request. Each report goes out before its
    // request is settled.
    if (const auto consultation = clearTransferSlots()) {
        report(PhoneEventKind::CompleteTransferDone, consultation->reference);
        settle(consultation, 0);
    } else if (const auto adding = takeAnswer(AwaitedAnswer::AddToConference)) {
        report(PhoneEventKind::AddToConferenceDone, kConference);
        settle(adding, 0);
    }
}

// The entry is reset before the copy is tried, so its old content is gone even when there is no
// line. endConference counts an entry only after a true result.
bool AtPhoneDevice::saveCall(int entry, int reference)
{
    PhoneMessage& saved = conference_.kept(entry);
    saved.reset();
    PhoneEventSink* sink = line();
    return sink != nullptr && sink->copyCall(reference, saved);
}

void AtPhoneDevice::loadSavedCall(int entry, PhoneMessage& record) const
{
    const PhoneMessage& saved = conference_.kept(entry);
    record.setCallReference(saved.callReference());
    record.texts() = saved.texts();
    record.setOrigin(saved.origin());
    record.setReason(saved.reason());
}
