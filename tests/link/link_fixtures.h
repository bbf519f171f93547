#pragma once
// Test doubles for the telephone link: a line that records every report and
// keeps a call per reference, and a scripted telephone behind a connection.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "call/at_phone_call.h"
#include "link/at_phone_device.h"
#include "link/phone_event_sink.h"
#include "call/phone_message.h"
#include "port/receive_sink.h"
#include "port/tsp_connection.h"

namespace linktest {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Event {
    int reference;
    PhoneEventKind kind;
    std::string callerID;
    std::string callerIDName;
    std::string calledID;
    std::string connectedID;
    std::string connectedIDName;
    HTAPICALL parent;
};

// (reference, kind) pairs, for comparing sequences of reports.
using Reports = std::vector<std::pair<int, PhoneEventKind>>;

HTAPICALL fakeHtCall(int reference);

// The line's side. With followEvents the line's calls move to the state an
// event names (creating the call on its first state event, dropping it on
// Idle), roughly as a real line does; otherwise states are what the test set.
class RecordingLine : public PhoneEventSink {
public:
    bool followEvents = true;

    void setCall(int reference, DWORD state);
    AtPhoneCall* call(int reference);

    // Runs before each report is recorded, on the reporting thread.
    std::function<void()> beforeReport;

    void onPhoneEvent(const PhoneMessage& message) override;
    std::uint32_t callStateByRef(int callReference);
    bool hasCall(int callReference);
    bool copyCall(int callReference, PhoneMessage& record);
    bool markReleasedByPhone(int callReference);
    HTAPICALL tapiHandleOf(int callReference);
    bool onRequestOutcome(std::uint64_t token, LONG result) override;
    void setPhoneVersion(const char* version) override;
    void onLinkLost() override { ++losses; }
    void onLinkRestored() override { ++restorations; }
    std::atomic<int> losses{0};
    std::atomic<int> restorations{0};

    // The outcomes the link reported, by request token, in order.
    std::vector<std::pair<std::uint64_t, LONG>> outcomes() const;
    // A call a test hands to requests: the line finds it by its handle (not
    // owned; it must outlive the line's use).
    void adopt(AtPhoneCall* call);

    std::vector<Event> events() const;
    Reports reports() const;
    void clear();
    std::string version() const;
    bool waitForReport(int reference, PhoneEventKind kind, std::chrono::milliseconds timeout);

private:
    void follow(const PhoneMessage& message);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    std::map<int, std::unique_ptr<AtPhoneCall>> calls_;
    std::vector<std::unique_ptr<AtPhoneCall>> retired_;
    std::vector<AtPhoneCall*> adopted_;
    std::vector<std::pair<std::uint64_t, LONG>> outcomes_;
    bool findByHandle(HDRVCALL hdCall, int& callReference, std::uint32_t& callState) const;
    std::string version_;
};

// A telephone behind a connection. Commands written are recorded; the
// responder may answer each with lines, and send() queues raw bytes. Bytes
// reach the link on a thread of the telephone's own, as from a reader thread.
class FakeTelephone : public TspConnection {
public:
    struct Write {
        std::string bytes;
        Clock::time_point at;
    };
    using Responder = std::function<std::vector<std::string>(const std::string& command)>;

    FakeTelephone();
    ~FakeTelephone() override;

    void attach(ReceiveSink* link) { link_ = link; }
    // Run before the writes are read and around a drain: lets the link's
    // parser and writer finish what they have, so that a test reads what
    // its requests and messages have led to.
    std::function<void()> settle;
    void setResponder(Responder responder);
    std::atomic<bool> failWrites{false};
    // Answers arrive without their end of line.
    std::atomic<bool> answerWithoutLineEnd{false};
    // A telephone on a serial line answers a few milliseconds after a
    // command has gone out, never at the instant the write returns.
    static constexpr std::chrono::milliseconds kAnswerDelay{20};
    // Each write takes a little while, so that overlapping writes would show.
    std::atomic<bool> slowWrites{false};
    bool writesOverlapped() const { return overlapped_.load(); }
    // While held, every write blocks until releaseWrites() (30 s at most),
    // as on a port whose output does not drain.
    void holdWrites();
    void releaseWrites();
    // Whether a write has been blocked by the hold, waiting at most `limit`.
    bool waitForHeldWrite(std::chrono::milliseconds limit);
    // When the telephone sent each block (send, sendLine), as on the wire.
    std::vector<Clock::time_point> sends() const;

    std::uint32_t open() override { return 1; }
    std::int32_t close() override { return 0; }
    std::uint32_t write(const char* bytes, std::uint32_t count) override;
    const char* settings() override { return "COM1"; }

    void send(const std::string& bytes);
    void sendLine(const std::string& line) { send(line + "\r\n"); }
    // Waits until everything queued has reached the link.
    bool drain(std::chrono::milliseconds timeout);
    std::vector<Clock::time_point> deliveries() const;

    std::vector<Write> writes() const;
    std::vector<std::string> commands() const;  // without CR LF
    bool waitForCommands(std::size_t count, std::chrono::milliseconds timeout);

private:
    void deliverLoop();

    ReceiveSink* link_ = nullptr;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Responder responder_;
    std::vector<Write> writes_;
    struct Pending {
        std::string bytes;
        Clock::time_point due;
    };
    std::deque<Pending> queue_;
    std::vector<Clock::time_point> deliveries_;
    bool delivering_ = false;
    bool stopping_ = false;
    std::atomic<int> inWrite_{0};
    bool held_ = false;
    int heldWrites_ = 0;
    std::vector<Clock::time_point> sends_;
    std::atomic<bool> overlapped_{false};
    std::thread thread_;
};

// The link as the provider builds it. It starts open as after an open
// sequence that succeeded, so that a test can feed messages and issue
// requests at once; a test that opens it itself gets the real open sequence.
class StationLink : public AtPhoneDevice {
public:
    StationLink(TspConnection* connection, PhoneEventSink* line)
        : AtPhoneDevice(connection, line)
    {
        lifecycle().openWithoutHandshake();
    }
    // The link's threads and the telephone's end while this is still the
    // object they call.
    ~StationLink() override
    {
        lifecycle().closeWithoutHandshake();
        destroyConnection();
    }
    LONG open() override
    {
        if (shortcut_) {
            shortcut_ = false;
            lifecycle().closeWithoutHandshake();
        }
        return AtPhoneDevice::open();
    }

private:
    bool shortcut_ = true;
};

// One line with its link and the scripted telephone behind it.
struct LinkStation {
    LinkStation()
    {
        phone->attach(&device);
        phone->settle = [this] {
            device.flushMessages(10s);
            device.flushCommands(10s);
        };
    }

    // The telephone answers "ATI0" with `firmware` and nothing else.
    void answerIdentification(const std::string& firmware = "3.5");
    // The same, and `command` with `lines`.
    void answer(const std::string& command, std::vector<std::string> lines,
                const std::string& firmware = "3.5");
    // A call handed to requests (owned by the station); its reference is the
    // one the telephone's answers are reported for.
    AtPhoneCall* testCall(int reference, DWORD state = LINECALLSTATE_CONNECTED);
    // Lines parsed as the link's parser thread would.
    void feed(const std::vector<std::string>& lines);

    // The calls outlive the link: its writer may still fail a request of
    // one of them while it stops.
    std::vector<std::unique_ptr<AtPhoneCall>> calls;
    RecordingLine line;
    FakeTelephone* phone = new FakeTelephone;  // owned by the device
    StationLink device{phone, &line};
};

}  // namespace linktest
