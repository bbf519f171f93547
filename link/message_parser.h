#pragma once

#include "call/phone_message.h"
#include "link/awaited_answers.h"
#include "link/conference_messages.h"
#include "link/conference_state.h"
#include "link/line_reporter.h"
#include "link/link_commands.h"
#include "link/phone_texts.h"
#include "link/reference_table.h"
#include "link/reported_calls.h"
#include "link/tsp_device.h"

// The rules by which the telephone's messages become events for the line:
// each message goes to its handler by its leading token; the handlers keep
// the link's record of the telephone's call references and its conference up
// to date, answer the requests that wait for the telephone and send the
// telephone's follow-ups ("AT$RET").
//
// Threads: the parser thread only, one line at a time; it has no lock of its
// own, and the line is called with no lock of the link held.
class MessageParser {
public:
    struct Parts {
        ReferenceTable& references;
        ConferenceState& conference;
        const ReportedCalls& calls;
        LineReporter& reporter;
        AwaitedAnswers& answers;
        LinkCommands& commands;
        PhoneTexts& texts;
    };

    MessageParser(const TspDevice& device, const Parts& parts);

    // One line from the telephone, not empty, without its CR or LF.
    void dispatchMessage(const char* text);

private:
    void report(PhoneEventKind kind, int reference);
    void storePhoneVersion(const char* text);
    void onInformation(const char* text, int reference);
    void refresh(const char* text, int reference, bool withConnectedFields);
    void release(const char* text, int reference);
    void onRelease(const char* text, int reference);
    void onDisconnect(const char* text, int reference);
    void onSpeechEnd(const char* text, int reference);
    void onUse(const char* text, int reference);
    void holdOthers(int reference);
    void onSpeechPath(const char* text, int reference);
    void onOffering(const char* text, int reference);
    void acknowledge(const char* text, int reference);
    void reject(const char* text, int reference);
    // A new reference named by the telephone completes the request that
    // waits for one.
    void completeNewReference(int reference, bool withMakeCall);
    // A new reference no request waited for: a late answer to a request that
    // failed on its time limit, which is released.
    bool releaseLateAnswer(int reference);

    const TspDevice& device_;
    Parts parts_;
    PhoneMessage eventRecord_;
    ConferenceMessages conferenceMessages_;
};
