#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

#include "link/awaiting_calls.h"
#include "link/change_signal.h"
#include "link/command_sender.h"
#include "link/line_assembler.h"
#include "link/link_event.h"
#include "link/phone_event_sink.h"
#include "call/phone_message.h"
#include "link/reference_table.h"
#include "link/tsp_device.h"

// The link to a Zervalis K2i telephone: speaks the telephone's AT$ command set,
// parses the telephone's messages into events for the line, and keeps the
// link's own record of the telephone's call references.
//
// Threads: the request operations run on TAPI's threads; onBytesReceived and
// with it parseMessage and every report to the line run on the connection's
// reader thread. The link holds no lock of its own while it calls the line,
// and none while a request waits for the telephone, so a line may hold its
// own lock while it calls a request operation that does not wait.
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
    LONG blindTransfer(TspCall* call, const char* digits) override;
    LONG completeTransferAsConference(TspCall* call, TspCall* consultationCall,
                                      TspCall* conferenceCall) override;
    LONG completeTransfer(TspCall* call, TspCall* consultationCall) override;
    void forgetCall(TspCall* call) override;

    // Reader thread: cuts the bytes into lines and parses each complete line.
    void onBytesReceived(char* bytes, std::uint32_t count) override;

    // One line from the telephone, without its CR or LF.
    void parseMessage(const char* text);

    // The dialling character that sets up a conference; only the first
    // character of a longer text is kept.
    void setConferenceSuffix(const char* suffix);

    // What the link currently knows of the telephone.
    bool referenceInUse(int reference) const { return references_.inUse(reference); }
    std::uint32_t referenceState(int reference) const { return references_.state(reference); }
    bool conferenceActive() const { return conferenceActive_.load() != 0; }
    int conferenceReference() const { return conferenceReference_.load(); }
    bool conferenceOnHold() const { return conferenceOnHold_.load() != 0; }
    int pendingOperation() const { return pendingOperation_.load(); }
    std::string phoneVersion() const;
    std::string conferenceSuffix() const;

private:
    // Formats one command and writes it once the telephone is quiet.
    LONG sendCommand(const char* format, int number = 0, const char* text = nullptr);
    LONG statusCheck();
    // Records the request sent next: its operation code, and the call that
    // the telephone's answer completes.
    void awaitAnswer(int operation, AwaitingCalls::Slot slot, TspCall* call);
    bool conferenceUnavailable() const;
    void clearTransferSlots();
    // What the line knows of its call with this reference.
    std::uint32_t lineState(int reference) const;
    TspCall* lineCall(int reference) const;
    // Runs use(TspCall&) on the line's call with this reference while the
    // line cannot destroy it; false when the line has no such call (or it
    // kept being closed while the reader looked for it). `use`
    // must not call the line.
    template <typename Use>
    bool withLineCall(int reference, Use use);
    HTAPICALL conferenceCallHandle();

    // Parser steps (reader thread).
    void dispatchMessage(const char* text);
    void report(PhoneEventKind kind, int reference);
    void storePhoneVersion(const char* text);
    void onInformation(const char* text, int reference);
    void refresh(const char* text, int reference, bool withConnectedFields);
    void release(const char* text, int reference);
    void endConference(const char* text);
    void setUpConference(const char* text, int reference);
    void onUse(int reference);
    void holdOthers(int reference);
    void onSpeechPath(const char* text, int reference);
    void onOffering(const char* text, int reference);
    void acknowledge(const char* text);
    void reject(const char* text);
    void completeNewReference(int reference, bool withMakeCall);
    void saveCall(int entry, TspCall* call);
    void loadSavedCall(int entry, PhoneMessage& record) const;

    CommandSender sender_;
    LineAssembler assembler_;
    LinkEvent messageEvent_;
    LinkEvent portIoEvent_;
    LinkEvent conferenceEvent_;
    ChangeSignal changes_;

    ReferenceTable references_;
    AwaitingCalls awaiting_;
    std::atomic<int> pendingOperation_{0};
    std::atomic<int> conferenceActive_{0};
    std::atomic<int> conferenceReference_{0};
    std::atomic<int> conferenceOnHold_{0};

    mutable std::mutex textMutex_;
    char conferenceSuffix_[2] = {};
    char phoneVersion_[kPhoneVersionLength + 1] = {};

    // Reader thread only.
    PhoneMessage eventRecord_;
    std::array<PhoneMessage, ReferenceTable::kCount> savedCalls_;
    int savedCallCount_ = 0;
};
