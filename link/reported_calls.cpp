/*
 * Replays the link's reports into one entry per call reference, from which the queries answer.
 * onReport decides whether a report is dropped, creates an entry, only binds a reference or moves
 * the state, while closedByTapi and clear reset entries from outside. One mutex covers every
 * access to the entries, and a closed entry answers like a missing one.
 */
#include "link/reported_calls.h"

#include "call/call_state_rules.h"

namespace {

using Kind = PhoneEventKind;

}  // namespace

void ReportedCalls::onReport(const PhoneMessage& message, bool newCallWaits)
{
    const int reference = message.callReference();
    const Kind kind = message.kind();
    if (!ReferenceTable::valid(reference))
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[static_cast<std::size_t>(reference)];
    // After a close, late reports are swallowed. Idle lifts the block but creates nothing; an
    // offer, or a request completion while a new call waits, lifts it and goes on below.
    if (entry.closed) {
        const bool newCall = kind == Kind::Offering || (newCallWaits && isRequestCompletion(kind));
        if (!newCall) {
            if (kind == Kind::Idle)
                entry.closed = false;
            return;
        }
        entry.closed = false;
    }
    const bool refusal = refusesCreation(kind);
    if (!entry.exists && startsCall(kind) && (kind == Kind::Offering || !newCallWaits)) {
        entry = Entry{};
        entry.exists = true;
    }
    // Placed before the creation below, so a refused request neither binds the reference nor moves
    // a call already there.
    if (refusal && newCallWaits)
        return;
    if (!entry.exists) {
        if (!newCallWaits)
            return;  // the line has no call for this report
        entry = Entry{};
        entry.exists = true;  // the waiting call takes this reference
    }
    // A completion only binds the reference: a fresh entry stays in LINECALLSTATE_UNKNOWN until a
    // later report moves it.
    if (isRequestCompletion(kind))
        return;
    if (const auto next = callStateAfter(entry.state, kind))
        entry.state = *next;
    if (entry.state == LINECALLSTATE_IDLE && kind == Kind::Idle) {
        entry = Entry{};
        return;
    }
    for (std::size_t i = 0; i < kCallTextItemCount; ++i) {
        const auto item = static_cast<CallTextItem>(i);
        const AnsiText& text = message.texts().text(item);
        // An empty text does not erase one learned from an earlier report.
        if (!text.empty())
            entry.texts.setText(item, text.c_str());
    }
}

std::uint32_t ReportedCalls::state(int reference) const
{
    if (!ReferenceTable::valid(reference))
        return LINECALLSTATE_UNKNOWN;
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry& entry = entries_[static_cast<std::size_t>(reference)];
    return entry.exists && !entry.closed ? entry.state : LINECALLSTATE_UNKNOWN;
}

bool ReportedCalls::has(int reference) const
{
    if (!ReferenceTable::valid(reference))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry& entry = entries_[static_cast<std::size_t>(reference)];
    return entry.exists && !entry.closed;
}

bool ReportedCalls::texts(int reference, CallTexts& texts) const
{
    if (!ReferenceTable::valid(reference))
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    const Entry& entry = entries_[static_cast<std::size_t>(reference)];
    if (!entry.exists || entry.closed)
        return false;
    texts = entry.texts;
    return true;
}

void ReportedCalls::closedByTapi(int reference, bool released)
{
    if (!ReferenceTable::valid(reference))
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[static_cast<std::size_t>(reference)];
    entry = Entry{};
    // With released false the entry is simply empty, so the next report that starts a call may
    // create one at once.
    entry.closed = released;
}

void ReportedCalls::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.fill(Entry{});
}
