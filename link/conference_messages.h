#pragma once

#include "call/phone_message.h"
#include "link/awaited_answers.h"
#include "link/conference_state.h"
#include "link/line_reporter.h"
#include "link/reference_table.h"
#include "link/reported_calls.h"

// The telephone's conference as the parser follows it: its set-up, which
// announces the kept calls again and makes the others its members, and its
// end, which keeps its members to be announced by the next set-up. The
// conference's own record is ConferenceState.
//
// Threads: the parser thread only, with no lock of its own; it reports in
// the parser's event record.
class ConferenceMessages {
public:
    struct Parts {
        ReferenceTable& references;
        ConferenceState& conference;
        const ReportedCalls& calls;
        LineReporter& reporter;
        AwaitedAnswers& answers;
    };

    // `record`: the parser's event record, which the conference's reports
    // use too.
    ConferenceMessages(PhoneMessage& record, const Parts& parts);

    // The telephone has released the conference's own reference.
    void endConference(const char* text);
    // "Konf. eingerichtet": the telephone has set a conference up from the
    // call with `reference`.
    void setUpConference(const char* text, int reference);
    // Keeps what the line knows of its call with this reference in a saved
    // entry; false when the line has no such call.
    bool saveCall(int entry, int reference);
    void loadSavedCall(int entry, PhoneMessage& record) const;

private:
    void report(PhoneEventKind kind, int reference);

    PhoneMessage& eventRecord_;
    Parts parts_;
};
