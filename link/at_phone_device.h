#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "link/command_queue.h"
#include "link/conference_state.h"
#include "link/line_assembler.h"
#include "link/message_inbox.h"
#include "link/phone_event_sink.h"
#include "call/phone_message.h"
#include "link/reference_table.h"
#include "link/tsp_device.h"

// The link to a Zervalis K2i telephone: speaks the telephone's AT$ command set,
// parses the telephone's messages into events for the line, and keeps the
// link's own record of the telephone's call references.
//
// Threads: the request operations run on TAPI's threads and only queue their
// commands; the link's writer thread (CommandQueue) writes them, waits where
// a step waits for the telephone and reports a command that could not be
// written as the telephone's refusal of its request. onBytesReceived and with
// it parseMessage and every report of the telephone's messages run on the
// link's parser thread (MessageInbox); the connection's reader thread only
// stamps and hands over what it read, and never waits. The link holds no
// lock of its own while it calls the line, so a line may hold its own lock
// while it calls any request operation.
class AtPhoneDevice : public TspDevice {
public:
    // A complete line must arrive this soon after the status check starts.
    static constexpr std::chrono::milliseconds kStatusCheckLimit{100};
    // The telephone's report that a conference has been set up.
    static constexpr std::chrono::milliseconds kConferenceWaitLimit{2000};
    // makeCall: release of a reference in dial tone, and the held call
    // becoming connected again.
    static constexpr std::chrono::milliseconds kReleaseWaitLimit{5000};
    static constexpr std::chrono::milliseconds kHeldCallWaitLimit{5000};

    explicit AtPhoneDevice(TspConnection* connection = nullptr, PhoneEventSink* line = nullptr);
    ~AtPhoneDevice() override;

    LONG open() override;
    LONG close() override;
    LONG makeCall(TspCall* call, const char* digits) override;
    LONG dial(TspCall* call, const char* digits) override;
    LONG setupTransfer(TspCall* call, TspCall* consultationCall) override;
    LONG prepareAddToConference(TspCall* conferenceCall, TspCall* consultationCall) override;
    LONG hold(TspCall* call) override;
    LONG unhold(TspCall* call) override;
    LONG accept(TspCall* call) override;
    LONG answer(TspCall* call) override;
    LONG redirect(TspCall* call, const char* digits) override;
    LONG drop(TspCall* call) override;
    LONG addToConference(TspCall* conferenceCall, TspCall* consultationCall) override;
    LONG swapHold(TspCall* activeCall, TspCall* heldCall) override;
    LONG completeTransferAsConference(TspCall* call, TspCall* consultationCall,
                                      TspCall* conferenceCall) override;
    LONG completeTransfer(TspCall* call, TspCall* consultationCall) override;

    // Reader thread: stamps the time for the quiet rule and hands the bytes
    // to the parser thread, which cuts them into lines and parses each
    // complete line. The reader never waits here.
    void onBytesReceived(char* bytes, std::uint32_t count) override;
    // The line has closed the connection: the parser thread ends.
    void connectionClosed() override;
    // Reader thread: the device has gone; handled on the parser thread after
    // the bytes received before.
    void onConnectionLost() override;

    // While the device is gone the link tries to open it again this often.
    static constexpr std::chrono::milliseconds kReopenInterval{1000};

    // One line from the telephone, without its CR or LF.
    void parseMessage(const char* text);

    // The dialling character that sets up a conference; only the first
    // character of a longer text is kept.
    void setConferenceSuffix(const char* suffix);

    // What the link currently knows of the telephone.
    bool referenceInUse(int reference) const { return references_.inUse(reference); }
    std::uint32_t referenceState(int reference) const { return references_.state(reference); }
    bool conferenceActive() const { return conference_.active(); }
    int conferenceReference() const { return conference_.reference(); }
    bool conferenceOnHold() const { return conference_.onHold(); }
    int pendingOperation() const { return pendingOperation_.load(); }
    // Waits until every queued command has been written or given up, at most
    // `limit`; for tests and for close.
    bool flushCommands(std::chrono::milliseconds limit) { return queue_.waitIdle(limit); }
    // Waits until every byte received so far has been parsed, at most `limit`.
    bool flushMessages(std::chrono::milliseconds limit) { return inbox_.waitIdle(limit); }
    std::string phoneVersion() const;
    std::string conferenceSuffix() const;

protected:
    // For a harness that plays the telephone on its own thread: neither the
    // writer nor the parser has a thread; received bytes are parsed at once
    // and runWriter() writes what is queued.
    void driveWriterByHand()
    {
        queue_.driveByHand();
        inbox_.driveByHand();
    }
    void runWriter() { queue_.pump(); }

private:
    using Step = CommandQueue::Step;
    // The request a command that is not written fails: the slot it waits in
    // and the refusal reported for it.
    struct Failure {
        AwaitedAnswer slot;
        PhoneEventKind kind;
    };
    static constexpr Failure kNoFailure{AwaitedAnswer::None, PhoneEventKind::Unknown};

    // Formats one command into a step; false when it does not fit or holds a
    // control character.
    bool commandStep(Step& step, const char* format, int number, const char* text, Failure failure);
    // Formats one command and queues it for the writer.
    LONG sendCommand(const char* format, int number = 0, const char* text = nullptr,
                     Failure failure = kNoFailure);
    LONG queueStep(Step step);
    // Queues the step and waits, at most `limit`, until it has been written
    // (0) or given up (PHONEERR_OPERATIONFAILED). Only for open and close.
    LONG sendAndWait(Step step, std::chrono::milliseconds limit);
    LONG statusCheck();
    // Records the loss of the device (back false) or its return in the
    // trace and the diagnostics.
    void noteLinkState(bool back);
    void noteStatusLine();
    // Parser thread: what is queued fails, the telephone's calls are
    // forgotten, and the line is told.
    void linkLost();
    // The reopening thread: every kReopenInterval it opens the device again
    // and runs the open sequence, until that succeeds or close stops it.
    void startReopening();
    void stopReopening();
    void reopenLoop();
    // The request waiting in the failure's slot fails, as if the telephone
    // had refused it. Writer thread.
    void failAwaiting(Failure failure);
    void reportFromWriter(PhoneEventKind kind, int reference);
    // Records the request sent next: its operation code, and the call that
    // the telephone's answer completes, with the line's record of the request.
    void awaitAnswer(int operation, AwaitedAnswer slot, TspCall* call);
    // The line's record of the requests (see PhoneEventSink).
    void expectAnswer(AwaitedAnswer answer, HDRVCALL hdCall);
    std::optional<int> takeAnswer(AwaitedAnswer answer, std::uint32_t onlyInState = 0);
    bool awaitsAnswer(AwaitedAnswer answer);
    bool conferenceUnavailable() const;
    void clearTransferSlots();
    // What the line knows of its call with this reference.
    std::uint32_t lineState(int reference) const;
    HTAPICALL conferenceCallHandle();

    // Parser steps (parser thread): dispatchMessage hands each message to
    // its handler by its leading token; the conference's own steps are in
    // conference_messages.cpp.
    void dispatchMessage(const char* text);
    void report(PhoneEventKind kind, int reference);
    void storePhoneVersion(const char* text);
    void onInformation(const char* text, int reference);
    void refresh(const char* text, int reference, bool withConnectedFields);
    void release(const char* text, int reference);
    void endConference(const char* text);
    void setUpConference(const char* text, int reference);
    void onRelease(const char* text, int reference);
    void onDisconnect(const char* text, int reference);
    void onSpeechEnd(const char* text, int reference);
    void onUse(const char* text, int reference);
    void holdOthers(int reference);
    void onSpeechPath(const char* text, int reference);
    void onOffering(const char* text, int reference);
    void acknowledge(const char* text, int reference);
    void reject(const char* text, int reference);
    void completeNewReference(int reference, bool withMakeCall);
    // Keeps what the line knows of its call with this reference in a saved
    // entry; false when the line has no such call.
    bool saveCall(int entry, int reference);
    void loadSavedCall(int entry, PhoneMessage& record) const;

    CommandQueue queue_;
    LineAssembler assembler_;  // parser thread
    MessageInbox inbox_;
    // The status check of open: when it began and when the first complete
    // line after that arrived.
    struct StatusCheck {
        std::mutex mutex;
        std::condition_variable answered;
        bool open = false;
        bool hasAnswer = false;
        CommandQueue::Clock::time_point start{};
        CommandQueue::Clock::time_point answerAt{};
    } status_;
    std::mutex reopenMutex_;
    std::condition_variable reopenWake_;
    bool reopenStop_ = false;
    bool reopening_ = false;
    bool linkOpen_ = false;     // between an open that succeeded and close
    std::uint64_t losses_ = 0;  // losses of the device reported so far
    std::thread reopener_;
    // Counts conference requests, so that the time limit of an earlier one
    // never fails a later one.
    std::atomic<std::uint64_t> conferenceAttempt_{0};

    ReferenceTable references_;
    std::atomic<int> pendingOperation_{0};
    ConferenceState conference_;

    mutable std::mutex textMutex_;
    char conferenceSuffix_[2] = {};
    char phoneVersion_[kPhoneVersionLength + 1] = {};

    // Parser thread only.
    PhoneMessage eventRecord_;
};
