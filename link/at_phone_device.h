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
#include <map>

#include "link/command_queue.h"
#include "link/conference_state.h"
#include "link/line_assembler.h"
#include "link/message_inbox.h"
#include "link/phone_event_sink.h"
#include "call/phone_message.h"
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
// destruction), once each. A device that goes away is a state of the open
// link: what is queued fails, requests are refused, and the writer tries to
// open the port again every kReopenInterval, running the open sequence on
// it, until the telephone answers or the line closes.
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
    // While the device is gone the link tries to open it again this often.
    static constexpr std::chrono::milliseconds kReopenInterval{1000};
    // A telephone that names a new reference this long after the request
    // that waited for one failed on its time limit answers that request late.
    static constexpr std::chrono::milliseconds kLateAnswerWindow{30000};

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
    int pendingOperation() const { return pendingOperation_.load(); }
    // Waits until every queued command has been written or given up, at most
    // `limit`; for tests and for close.
    bool flushCommands(std::chrono::milliseconds limit) { return queue_.waitIdle(limit); }
    // Waits until every byte received so far has been parsed, at most `limit`.
    bool flushMessages(std::chrono::milliseconds limit) { return inbox_.waitIdle(limit); }
    std::string phoneVersion() const;
    std::string conferenceSuffix() const;
    // The name of the line's configuration value ("Line0"), for diagnostics.
    void setLineValueName(const std::string& name);
    std::string lineValueName() const;

protected:
    // For a harness that plays the telephone on its own thread: the writer
    // and the parser run on the executors given (ManualExecutor), not on
    // threads of their own.
    AtPhoneDevice(TspConnection* connection, PhoneEventSink* line,
                  std::unique_ptr<LinkExecutor> writer, std::unique_ptr<LinkExecutor> parser);
    // Opens as after an open sequence that succeeded, without writing it,
    // and closes such an open again without a word to the telephone.
    LONG openWithoutHandshake();
    void closeWithoutHandshake();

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
    // A follow-up of the telephone's own messages ("AT$RET"): written before
    // any request step.
    void sendFollowUp(const char* format, int number = 0);
    static LONG queuedResult(CommandQueue::Queued queued);
    // The open sequence: "ATI0" twice, then "AT$STA1" with the status check;
    // `done` runs once with its outcome (on the writer thread, or at once
    // when it cannot be queued).
    void queueOpenSequence(std::function<void(bool answered)> done);
    // Records the loss of the device (back false) or its return in the
    // trace and the diagnostics.
    void noteLinkState(bool back);
    void noteStatusLine();
    // Parser thread: what is queued fails, the telephone's calls are
    // forgotten, and the line is told.
    void linkLost();
    // Writer thread: one attempt to open the lost device again.
    void scheduleReopen(std::uint64_t attempt);
    void tryReopen(std::uint64_t attempt);
    // Parser thread: the attempt has brought the telephone back.
    void linkRestored(std::uint64_t attempt);
    // Writer thread, after the last command of the open (or at once): the
    // telephone's calls are forgotten, the connection closes, the threads
    // end.
    void finishClose();
    // The threads of the last open have ended (waits at most `limit`).
    bool threadsEnded(std::chrono::milliseconds limit);
    // Whether the telephone still has the call with this reference as it had
    // it when `incarnation` was read.
    bool stillTheCall(int reference, std::uint64_t incarnation) const;
    // A new reference no request waited for: a late answer to a request that
    // failed on its time limit, which is released.
    bool releaseLateAnswer(int reference);
    // The request waiting in the failure's slot fails, as if the telephone
    // had refused it. Writer thread.
    void failAwaiting(Failure failure);
    void reportFromWriter(PhoneEventKind kind, int reference);

    // The link's record of the requests waiting for the telephone: for each
    // answer the telephone can give, the request that waits for it (its
    // token) and the reference of its call (0 for a call the telephone has
    // not named yet). One request waits for an answer at a time: a later
    // request that waits for the same answer takes it over, and the earlier
    // one is settled by its time limit or the line.
    struct Awaited {
        bool active = false;
        RequestToken token = kNoToken;
        int reference = 0;
    };
    // Records the request sent next: its operation code, and the call that
    // the telephone's answer completes.
    void awaitAnswer(int operation, AwaitedAnswer slot, const TspCall* call, RequestToken token);
    void expectAnswer(AwaitedAnswer answer, int reference, RequestToken token);
    // Records the request as waiting for `slot`, runs `send` and, when the
    // command was not queued, gives the answer back to the request that
    // waited for it before.
    LONG sendAwaiting(int operation, AwaitedAnswer slot, const TspCall* call, RequestToken token,
                      const std::function<LONG()>& send);
    // A request of one command: it waits in the failure's answer slot.
    LONG sendRequest(int operation, const TspCall* call, RequestToken token, Failure failure,
                     const char* format, int number = 0, const char* text = nullptr);
    // The request waiting for `answer` waits no more; with onlyInState (a
    // LINECALLSTATE) nothing changes unless its call is in that state.
    std::optional<Awaited> takeAnswer(AwaitedAnswer answer, std::uint32_t onlyInState = 0);
    bool awaitsAnswer(AwaitedAnswer answer) const;
    // Every answer the request with this token waits for is given up.
    void forgetRequest(RequestToken token);
    // Tells the line the request's outcome (0 or a PHONEERR code), once.
    void settle(const std::optional<Awaited>& request, LONG result);
    bool conferenceUnavailable() const;
    // The transfer's answers wait no more; the one the request that
    // completes a transfer is settled by.
    std::optional<Awaited> clearTransferSlots();
    // The state of the line's call with this reference, as the link's own
    // reports made it.
    std::uint32_t lineState(int reference) const;
    // Hands a report to the line, keeping ReportedCalls in step with it.
    void deliver(const PhoneMessage& record);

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
        bool open = false;
        bool hasAnswer = false;
        CommandQueue::Clock::time_point start{};
        CommandQueue::Clock::time_point answerAt{};
    } status_;
    // The link between open and close, as its threads see it.
    enum class State {
        Closed,
        Opening,
        Open,
        Lost,       // the device has gone; attempts to open it again run
        Reopening,  // the port is back; the open sequence runs on it
        Closing,
    };
    mutable std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    State state_ = State::Closed;
    int opens_ = 0;                    // lineOpens that this open of the link serves
    std::uint64_t reopenAttempt_ = 0;  // counts losses and closes: a stale attempt does nothing
    bool closed_ = true;               // the last close has finished (finishClose ran)
    // Releases of calls TAPI closed that are queued: by reference, the
    // incarnation of the reference that names the call to release.
    std::map<int, std::uint64_t> closedReleases_;
    // Why the device was last lost, as the connection told it; the parser
    // thread writes it into the trace and the diagnostics.
    std::atomic<PortLoss> lossReason_{PortLoss::Unplugged};
    // Requests that waited for a new reference and failed on their time
    // limit, with when the last one failed.
    int lateNewCalls_ = 0;
    CommandQueue::Clock::time_point lateSince_{};
    // Counts conference requests, so that the time limit of an earlier one
    // never fails a later one.
    std::atomic<std::uint64_t> conferenceAttempt_{0};

    ReferenceTable references_;
    ReportedCalls calls_;
    // A request has created a call that waits for the telephone to name it;
    // the token of that request.
    std::atomic<bool> newCallWaits_{false};
    std::atomic<RequestToken> creatingRequest_{kNoToken};
    std::atomic<int> pendingOperation_{0};
    mutable std::mutex awaitedMutex_;
    std::array<Awaited, static_cast<std::size_t>(AwaitedAnswer::Count)> awaited_{};
    ConferenceState conference_;

    mutable std::mutex textMutex_;
    char conferenceSuffix_[2] = {};
    std::string lineValueName_;
    char phoneVersion_[kPhoneVersionLength + 1] = {};

    // Parser thread only.
    PhoneMessage eventRecord_;
};
