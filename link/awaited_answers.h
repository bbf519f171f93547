#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

#include "link/command_queue.h"
#include "link/line_reporter.h"
#include "link/phone_event_sink.h"
#include "link/reported_calls.h"

// The request a command that is not written fails: the answer it waits for
// and the refusal reported for it.
struct RequestFailure {
    AwaitedAnswer slot;
    PhoneEventKind kind;
};
inline constexpr RequestFailure kNoFailure{AwaitedAnswer::None, PhoneEventKind::Unknown};

// The link's record of the requests waiting for the telephone: for each
// answer the telephone can give, the request that waits for it (its token)
// and the reference of its call (0 for a call the telephone has not named
// yet). One request waits for an answer at a time: a later request that
// waits for the same answer takes it over, and the earlier one is settled by
// its time limit or the line. Each request is settled once, through
// LineReporter: by its answer, a refusal, a command that was not written, or
// its time limit.
//
// It also keeps the code of the last request sent, the requests that failed
// on their time limit while waiting for a new reference (a late answer to
// one is released), and the releases queued for calls TAPI closed.
//
// Threads: TAPI's threads record requests, the parser thread takes answers,
// the writer thread fails requests whose command was not written and runs
// the time limits. Every operation takes the record's own lock, never while
// calling the line or writing to the port.
class AwaitedAnswers {
public:
    // A telephone that names a new reference this long after the request
    // that waited for one failed on its time limit answers that request late.
    static constexpr std::chrono::milliseconds kLateAnswerWindow{30000};

    struct Awaited {
        bool active = false;
        RequestToken token = kNoToken;
        int reference = 0;
    };

    AwaitedAnswers(LineReporter& reporter, const ReportedCalls& calls);

    void expect(AwaitedAnswer answer, int reference, RequestToken token);
    // Records the request as the last sent (its operation code) and as
    // waiting for `slot`, runs `send` and, when the command was not queued,
    // gives the answer back to the request that waited for it before.
    LONG sendAwaiting(int operation, AwaitedAnswer slot, int reference, RequestToken token,
                      const std::function<LONG()>& send);
    // The request waiting for `answer` waits no more; with onlyInState (a
    // LINECALLSTATE) nothing changes unless its call is in that state.
    std::optional<Awaited> take(AwaitedAnswer answer, std::uint32_t onlyInState = 0);
    bool awaits(AwaitedAnswer answer) const;
    // The transfer's answers wait no more; returns the one the request that
    // completes a transfer is settled by.
    std::optional<Awaited> clearTransferSlots();
    // Every answer the request with this token waits for is given up.
    void forget(RequestToken token);
    // Tells the line the request's outcome (0 or a PHONEERR code), once.
    void settle(const std::optional<Awaited>& request, LONG result);
    // The request waiting in the failure's slot fails, as if the telephone
    // had refused it.
    void fail(RequestFailure failure);
    // The request with this token got no answer within its time limit.
    void timedOut(RequestToken token, bool createsCall);

    int pendingOperation() const { return pendingOperation_.load(); }
    void setPendingOperation(int operation) { pendingOperation_.store(operation); }

    // A new reference no request waited for: true when it is a late answer
    // to a request that failed on its time limit (counted off here).
    bool takeLateAnswer();
    void clearLateAnswers();

    // Releases of calls TAPI closed that are queued: by reference, the
    // incarnation of the reference that names the call to release. True when
    // one was queued already (it now releases this call).
    bool noteClosedRelease(int reference, std::uint64_t incarnation);
    std::optional<std::uint64_t> closedRelease(int reference) const;
    void closedReleaseDone(int reference);
    void clearClosedReleases();

private:
    LineReporter& reporter_;
    const ReportedCalls& calls_;
    std::atomic<int> pendingOperation_{0};
    mutable std::mutex mutex_;
    std::array<Awaited, static_cast<std::size_t>(AwaitedAnswer::Count)> awaited_{};
    int lateNewCalls_ = 0;
    CommandQueue::Clock::time_point lateSince_{};
    std::map<int, std::uint64_t> closedReleases_;
};
