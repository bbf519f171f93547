#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "link/awaited_answers.h"
#include "link/command_queue.h"
#include "link/conference_state.h"
#include "link/line_assembler.h"
#include "link/line_reporter.h"
#include "link/link_commands.h"
#include "link/link_executor.h"
#include "link/link_lifecycle.h"
#include "link/message_inbox.h"
#include "link/message_parser.h"
#include "link/phone_event_sink.h"
#include "link/phone_texts.h"
#include "link/reference_table.h"
#include "link/reported_calls.h"
#include "link/tsp_device.h"

// The link to a Zervalis K2i telephone: speaks the telephone's AT$ command set,
// parses the telephone's messages into events for the line, and keeps the
// link's own record of the telephone's call references.
//
// Threads: the request operations run on TAPI's threads and only queue their
// commands; the link's writer thread (CommandQueue) writes them, waits where
// a step waits for the telephone and reports a command that could not be
// written as the telephone's refusal of its request. What the telephone says
// is parsed (parseMessage), and every report of it made, on the link's parser
// thread (MessageInbox); onBytesReceived, on the connection's reader thread,
// only stamps the bytes' arrival and hands them over, and never waits. The
// link holds no lock of its own while it calls the line, so a line may hold
// its own lock while it calls any request operation.
//
// The writer and the parser start in open and end in close (or the link's
// destruction), once each; a device that goes away is a state of the open
// link (LinkLifecycle).
//
// The link owns its parts: the open/close life cycle (LinkLifecycle), the
// commands it forms and queues (LinkCommands, CommandQueue), the requests
// that wait for the telephone (AwaitedAnswers), the parser's rules
// (MessageParser, with ConferenceMessages), its reports to the line
// (LineReporter, ReportedCalls) and its record of the telephone
// (ReferenceTable, ConferenceState, PhoneTexts). The request operations are
// its own.
class AtPhoneDevice : public TspDevice {
public:
    // The status check of open, and how often a lost device is tried again.
    static constexpr std::chrono::milliseconds kStatusCheckLimit = LinkLifecycle::kStatusCheckLimit;
    // The telephone's report that a conference has been set up.
    static constexpr std::chrono::milliseconds kConferenceWaitLimit{2000};
    // makeCall: release of a reference in dial tone, and the held call
    // becoming connected again.
    static constexpr std::chrono::milliseconds kReleaseWaitLimit{5000};
    static constexpr std::chrono::milliseconds kHeldCallWaitLimit{5000};
    static constexpr std::chrono::milliseconds kReopenInterval = LinkLifecycle::kReopenInterval;
    // A new reference named this long after a request failed on its time
    // limit answers that request late.
    static constexpr std::chrono::milliseconds kLateAnswerWindow =
        AwaitedAnswers::kLateAnswerWindow;

    explicit AtPhoneDevice(TspConnection* connection = nullptr, PhoneEventSink* line = nullptr);
    ~AtPhoneDevice() override;

    LONG open() override;
    LONG close() override;
    bool waitClosed(std::chrono::milliseconds limit) override;
    void callClosed(int reference, bool released) override;
    void boundRequest(std::uint64_t token, std::chrono::milliseconds limit,
                      bool createsCall) override;
    LONG makeCall(TspCall* call, const char* digits, RequestToken token = kNoToken) override;
    LONG dial(TspCall* call, const char* digits, RequestToken token = kNoToken) override;
    LONG setupTransfer(TspCall* call, TspCall* consultationCall,
                       RequestToken token = kNoToken) override;
    LONG prepareAddToConference(TspCall* conferenceCall, TspCall* consultationCall,
                                RequestToken token = kNoToken) override;
    LONG hold(TspCall* call, RequestToken token = kNoToken) override;
    LONG unhold(TspCall* call, RequestToken token = kNoToken) override;
    LONG accept(TspCall* call, RequestToken token = kNoToken) override;
    LONG answer(TspCall* call, RequestToken token = kNoToken) override;
    LONG redirect(TspCall* call, const char* digits, RequestToken token = kNoToken) override;
    LONG drop(TspCall* call, RequestToken token = kNoToken) override;
    LONG releaseClosedCall(TspCall* call) override;
    LONG addToConference(TspCall* conferenceCall, TspCall* consultationCall,
                         RequestToken token = kNoToken) override;
    LONG swapHold(TspCall* activeCall, TspCall* heldCall, RequestToken token = kNoToken) override;
    LONG completeTransferAsConference(TspCall* call, TspCall* consultationCall,
                                      TspCall* conferenceCall,
                                      RequestToken token = kNoToken) override;
    LONG completeTransfer(TspCall* call, TspCall* consultationCall,
                          RequestToken token = kNoToken) override;

    // Reader thread: stamps the time for the quiet rule and hands the bytes
    // to the parser thread, which cuts them into lines and parses each
    // complete line. The reader never waits here.
    void onBytesReceived(char* bytes, std::uint32_t count) override;
    // Reader thread: the device has gone; handled on the parser thread after
    // the bytes received before.
    void onConnectionLost(PortLoss reason) override;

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
    int pendingOperation() const { return answers_.pendingOperation(); }
    // Waits until every queued command has been written or given up, at most
    // `limit`; for tests and for close.
    bool flushCommands(std::chrono::milliseconds limit) { return queue_.waitIdle(limit); }
    // Waits until every byte received so far has been parsed, at most `limit`.
    bool flushMessages(std::chrono::milliseconds limit) { return inbox_.waitIdle(limit); }
    std::string phoneVersion() const { return texts_.phoneVersion(); }
    // The name of the line's configuration value ("Line0"), for diagnostics.
    void setLineValueName(const std::string& name) { texts_.setLineValueName(name); }

protected:
    // For a harness that plays the telephone on its own thread: the writer
    // and the parser run on the executors given (ManualExecutor), not on
    // threads of their own.
    AtPhoneDevice(TspConnection* connection, PhoneEventSink* line,
                  std::unique_ptr<LinkExecutor> writer, std::unique_ptr<LinkExecutor> parser);
    // The life cycle, which opens as after an open sequence that succeeded
    // (openWithoutHandshake) and closes such an open again without a word to
    // the telephone (closeWithoutHandshake).
    LinkLifecycle& lifecycle() { return lifecycle_; }

private:
    using Step = CommandQueue::Step;
    using Failure = RequestFailure;

    // Formats one command and queues it for the writer.
    LONG sendCommand(const char* format, int number = 0, const char* text = nullptr,
                     Failure failure = kNoFailure);
    // A request of one command: it waits in the failure's answer slot.
    LONG sendRequest(int operation, const TspCall* call, RequestToken token, Failure failure,
                     const char* format, int number = 0, const char* text = nullptr);

    // Built in this order: each part refers only to those before it (the
    // inbox's handlers reach the life cycle, but run only once open has
    // started the inbox).
    PhoneTexts texts_;
    ReferenceTable references_;
    ReportedCalls calls_;
    ConferenceState conference_;
    LineReporter reporter_;
    AwaitedAnswers answers_;
    CommandQueue queue_;
    LinkCommands commands_;
    LineAssembler assembler_;  // parser thread
    MessageParser parser_;
    MessageInbox inbox_;
    LinkLifecycle lifecycle_;
    // Counts conference requests, so that the time limit of an earlier one
    // never fails a later one.
    std::atomic<std::uint64_t> conferenceAttempt_{0};
};
