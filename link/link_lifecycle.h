#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "port/port_loss.h"
#include "link/awaited_answers.h"
#include "link/command_queue.h"
#include "link/conference_state.h"
#include "link/line_assembler.h"
#include "link/line_reporter.h"
#include "link/link_commands.h"
#include "link/message_inbox.h"
#include "link/reference_table.h"
#include "link/reported_calls.h"
#include "link/tsp_device.h"

// The link between open and close: the writer and the parser start in open
// and end in close (or the link's destruction), once each. open runs the open
// sequence ("ATI0" twice, then "AT$STA1" with the status check); close queues
// "AT$STA0" last and the writer finishes the close after it. A device that
// goes away is a state of the open link: what is queued fails, requests are
// refused, the telephone's calls are forgotten, and the writer tries to open
// the port again every kReopenInterval, running the open sequence on it,
// until the telephone answers or the line closes.
//
// Threads: open, close and waitClosed run on TAPI's threads (open waits, with
// a bound, for its own sequence only); the loss and the return of the device
// are handled on the parser thread, the attempts to reopen and the end of a
// close on the writer thread, the status check's lines on the parser thread.
// The state takes stateMutex_, the status check its own lock; neither is held
// across a wait for another thread, a port operation or a call into the line.
class LinkLifecycle {
public:
    // A complete line must arrive this soon after the status check starts.
    static constexpr std::chrono::milliseconds kStatusCheckLimit{100};
    // While the device is gone the link tries to open it again this often.
    static constexpr std::chrono::milliseconds kReopenInterval{1000};

    // What the life cycle starts, stops and forgets; all owned by the link.
    struct Parts {
        CommandQueue& queue;
        MessageInbox& inbox;
        LinkCommands& commands;
        AwaitedAnswers& answers;
        LineReporter& reporter;
        ReferenceTable& references;
        ReportedCalls& calls;
        ConferenceState& conference;
        LineAssembler& assembler;  // the parser thread's
    };

    LinkLifecycle(const TspDevice& device, const Parts& parts);

    LONG open();
    LONG close();
    bool waitClosed(std::chrono::milliseconds limit);
    // Opens as after an open sequence that succeeded, without writing it,
    // and closes such an open again without a word to the telephone.
    LONG openWithoutHandshake();
    void closeWithoutHandshake();
    // The link goes away: its threads end (waits a bounded time).
    void stop();

    // Parser thread: the device has gone, for `reason`.
    void linkLost(PortLoss reason);
    // Parser thread: a complete line has arrived.
    void noteStatusLine();

private:
    using Step = CommandQueue::Step;

    // The open sequence; `done` runs once with its outcome (on the writer
    // thread, or at once when it cannot be queued).
    void queueOpenSequence(std::function<void(bool answered)> done);
    // The telephone's calls are forgotten, and a line cut short with them.
    void forgetTelephone();
    // Writer thread, after the last command of the open (or at once): the
    // telephone's calls are forgotten, the connection closes, the threads
    // end.
    void finishClose();
    // The threads of the last open have ended (waits at most `limit`).
    bool threadsEnded(std::chrono::milliseconds limit);
    // Writer thread: one attempt to open the lost device again.
    void scheduleReopen(std::uint64_t attempt);
    void tryReopen(std::uint64_t attempt);
    // Parser thread: the attempt has brought the telephone back.
    void linkRestored(std::uint64_t attempt);
    // Records the loss of the device (back false) or its return in the
    // trace and the diagnostics.
    void noteLinkState(bool back, PortLoss reason = PortLoss::Unplugged);

    const TspDevice& device_;
    Parts parts_;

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
    std::mutex stateMutex_;
    std::condition_variable stateChanged_;
    State state_ = State::Closed;
    int opens_ = 0;                    // lineOpens that this open of the link serves
    std::uint64_t reopenAttempt_ = 0;  // counts losses and closes: a stale attempt does nothing
    bool closed_ = true;               // the last close has finished (finishClose ran)
};
