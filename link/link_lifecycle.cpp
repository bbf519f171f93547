#include "link/link_lifecycle.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/diagnostics.h"
#include "link/command_set.h"
#include "link/phone_event_sink.h"
#include "port/tsp_connection.h"

namespace {

// Open and close wait for their command behind what is queued before it:
// at most a few commands, each given up after the quiet-wait limit.
constexpr std::chrono::milliseconds kOpenCloseLimit = 4 * CommandQueue::kQuietWaitLimit;
// How long a link waits for the threads of its last open to end.
constexpr std::chrono::milliseconds kThreadEndLimit{5000};

}  // namespace

LinkLifecycle::LinkLifecycle(const TspDevice& device, const Parts& parts)
    : device_(device),
      parts_(parts)
{
}

void LinkLifecycle::stop()
{
    // The parser and the writer end first (they use the connection); the
    // link destroys the connection after them.
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        ++reopenAttempt_;
        state_ = State::Closed;
    }
    parts_.inbox.stop();
    parts_.queue.stop();
    threadsEnded(kThreadEndLimit);
}

bool LinkLifecycle::threadsEnded(std::chrono::milliseconds limit)
{
    const auto until = CommandQueue::Clock::now() + limit;
    const bool writer = parts_.queue.waitStopped(limit);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - CommandQueue::Clock::now());
    const bool parser = parts_.inbox.waitStopped(std::max(left, std::chrono::milliseconds{0}));
    return writer && parser;
}

void LinkLifecycle::forgetTelephone()
{
    parts_.references.clearInUse();
    parts_.calls.clear();
    parts_.reporter.forgetNewCall();
    parts_.conference.reset();
    parts_.assembler = LineAssembler();  // a line cut short
}

// ------------------------------------------------------------ open, close

LONG LinkLifecycle::open()
{
    TspConnection* connection = device_.connection();
    if (connection == nullptr)
        return TspDevice::kLinkNotConnected;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (opens_ > 0 && state_ != State::Closing) {
            ++opens_;  // the link is open already; this open shares it
            return 0;
        }
    }
    // The threads of the last open must have ended: a close from inside a
    // callback only told them to.
    if (!threadsEnded(kThreadEndLimit))
        return PHONEERR_OPERATIONFAILED;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_ = State::Opening;
        closed_ = false;
        ++reopenAttempt_;
    }
    forgetTelephone();
    const auto fail = [this](LONG result) {
        parts_.inbox.stop();
        parts_.queue.stop();
        if (TspConnection* opened = device_.connection())
            opened->close();
        threadsEnded(kThreadEndLimit);
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_ = State::Closed;
        closed_ = true;
        stateChanged_.notify_all();
        return result;
    };
    if (!parts_.inbox.start() || !parts_.queue.start())
        return fail(PHONEERR_OPERATIONFAILED);
    parts_.queue.acceptRequests(false);
    if (connection->open() == 0)
        return fail(TspDevice::kPortUnavailable);

    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool handled = false;
        bool answered = false;
    };
    auto outcome = std::make_shared<Outcome>();
    queueOpenSequence([outcome](bool answered) {
        std::lock_guard<std::mutex> lock(outcome->mutex);
        outcome->handled = true;
        outcome->answered = answered;
        outcome->done.notify_all();
    });
    bool answered = false;
    {
        std::unique_lock<std::mutex> lock(outcome->mutex);
        outcome->done.wait_for(lock, kOpenCloseLimit, [&] { return outcome->handled; });
        answered = outcome->answered;
    }
    if (!answered) {
        reportTelephoneSilent(connection->settings());
        return fail(PHONEERR_OPERATIONFAILED);
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ == State::Opening)
            state_ = State::Open;
        opens_ = 1;
    }
    parts_.queue.acceptRequests(true);
    return 0;
}

LONG LinkLifecycle::openWithoutHandshake()
{
    TspConnection* connection = device_.connection();
    if (connection == nullptr)
        return TspDevice::kLinkNotConnected;
    if (!parts_.inbox.start() || !parts_.queue.start()) {
        parts_.inbox.stop();
        parts_.queue.stop();
        return PHONEERR_OPERATIONFAILED;
    }
    if (connection->open() == 0) {
        parts_.inbox.stop();
        parts_.queue.stop();
        return TspDevice::kPortUnavailable;
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = State::Open;
    closed_ = false;
    opens_ = 1;
    return 0;
}

void LinkLifecycle::closeWithoutHandshake()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        ++reopenAttempt_;
        opens_ = 0;
    }
    parts_.inbox.stop();
    parts_.queue.stop();
    threadsEnded(kThreadEndLimit);
    bool wasOpen = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        wasOpen = !closed_;
        state_ = State::Closed;
        closed_ = true;
        stateChanged_.notify_all();
    }
    if (TspConnection* connection = device_.connection(); connection != nullptr && wasOpen)
        connection->close();
}

void LinkLifecycle::queueOpenSequence(std::function<void(bool answered)> done)
{
    auto settle = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto fail = [settle] {
        if (*settle)
            std::exchange(*settle, nullptr)(false);
    };
    const std::uint64_t chain = parts_.queue.newChain();
    std::vector<Step> steps(4);
    LinkCommands& commands = parts_.commands;
    bool formed = commands.commandStep(steps[0], command::kIdentify, 0, nullptr, kNoFailure) &&
                  commands.commandStep(steps[1], command::kIdentify, 0, nullptr, kNoFailure) &&
                  commands.commandStep(steps[2], command::kStatusOn, 0, nullptr, kNoFailure);
    if (!formed) {
        fail();
        return;
    }
    // The telephone has to deliver a complete line within kStatusCheckLimit
    // of the check's start. The limit runs from before the quiet wait of
    // "AT$STA1", so the answer to the second "ATI0" satisfies it as well;
    // that answer is looked for from before the second "ATI0" is written, so
    // a telephone that answers at once is not missed while the writer turns
    // to "AT$STA1".
    steps[1].beforeQuiet = [this] {
        std::lock_guard<std::mutex> lock(status_.mutex);
        status_.open = true;
        status_.hasAnswer = false;
    };
    steps[2].beforeQuiet = [this] {
        std::lock_guard<std::mutex> lock(status_.mutex);
        status_.start = CommandQueue::Clock::now();
    };
    steps[3].ready = [this] {
        std::lock_guard<std::mutex> lock(status_.mutex);
        return status_.hasAnswer;
    };
    steps[3].readyLimit = kStatusCheckLimit;
    steps[3].onWritten = [this, settle] {
        bool answered = false;
        {
            std::lock_guard<std::mutex> lock(status_.mutex);
            answered = status_.hasAnswer && status_.answerAt <= status_.start + kStatusCheckLimit;
            status_.open = false;
        }
        if (*settle)
            std::exchange(*settle, nullptr)(answered);
    };
    for (Step& step : steps) {
        step.chain = chain;
        step.ofTheLink = true;
        if (!step.onWritten)
            step.onFailed = [this, fail] {
                {
                    std::lock_guard<std::mutex> lock(status_.mutex);
                    status_.open = false;
                }
                fail();
            };
    }
    steps[3].onFailed = steps[0].onFailed;
    if (parts_.queue.enqueueChain(std::move(steps)) != CommandQueue::Queued::Yes)
        fail();
}

LONG LinkLifecycle::close()
{
    bool sayGoodbye = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (opens_ == 0 || state_ == State::Closing || state_ == State::Closed)
            return 0;
        if (--opens_ > 0)
            return 0;
        // The telephone hears that reports are off only when it is there.
        sayGoodbye = state_ == State::Open;
        state_ = State::Closing;
        ++reopenAttempt_;  // an attempt to bring the device back does nothing now
    }
    // Requests are refused from now on; the command that ends the
    // telephone's reports goes last, and the writer finishes the close
    // after it.
    parts_.queue.acceptRequests(false);
    Step off;
    off.ofTheLink = true;
    if (sayGoodbye &&
        !parts_.commands.commandStep(off, command::kStatusOff, 0, nullptr, kNoFailure))
        sayGoodbye = false;
    off.onWritten = [this] {
        parts_.queue.waitQuiet(CommandQueue::kQuietWaitLimit);  // its "OK" is for no one
        finishClose();
    };
    off.onFailed = [this] { finishClose(); };
    if (!sayGoodbye)
        off.text.clear();  // a step that only ends the open
    if (parts_.queue.enqueue(std::move(off)) != CommandQueue::Queued::Yes)
        finishClose();
    return 0;
}

void LinkLifecycle::finishClose()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (closed_)
            return;
        closed_ = true;
    }
    parts_.references.clearInUse();
    parts_.conference.reset();
    parts_.inbox.stop();
    if (TspConnection* connection = device_.connection())
        connection->close();
    parts_.queue.stop();
    parts_.answers.clearClosedReleases();
    parts_.answers.clearLateAnswers();
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ == State::Closing)
            state_ = State::Closed;
        stateChanged_.notify_all();
    }
}

bool LinkLifecycle::waitClosed(std::chrono::milliseconds limit)
{
    const auto until = CommandQueue::Clock::now() + limit;
    {
        std::unique_lock<std::mutex> lock(stateMutex_);
        if (!stateChanged_.wait_until(lock, until, [this] { return closed_; }))
            return false;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - CommandQueue::Clock::now());
    return threadsEnded(std::max(left, std::chrono::milliseconds{0}));
}

// ------------------------------------------------------ loss and return

void LinkLifecycle::linkLost(PortLoss reason)
{
    std::uint64_t attempt = 0;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ == State::Opening) {
            // The open sequence fails by itself; nothing is told.
        } else if (state_ != State::Open && state_ != State::Reopening) {
            return;
        }
        if (state_ != State::Opening) {
            state_ = State::Lost;
            attempt = ++reopenAttempt_;
        }
    }
    parts_.answers.clearClosedReleases();
    parts_.queue.acceptRequests(false);
    parts_.queue.failQueued();
    if (attempt == 0)
        return;
    forgetTelephone();
    noteLinkState(false, reason);
    if (PhoneEventSink* sink = device_.line())
        sink->onLinkLost();
    scheduleReopen(attempt);
}

void LinkLifecycle::scheduleReopen(std::uint64_t attempt)
{
    parts_.queue.after(kReopenInterval, [this, attempt] { tryReopen(attempt); });
}

void LinkLifecycle::tryReopen(std::uint64_t attempt)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ != State::Lost || attempt != reopenAttempt_)
            return;
    }
    TspConnection* connection = device_.connection();
    if (connection == nullptr || connection->reopen() == 0) {
        scheduleReopen(attempt);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ != State::Lost || attempt != reopenAttempt_)
            return;
        state_ = State::Reopening;
    }
    queueOpenSequence([this, attempt](bool answered) {
        if (answered) {
            // Told in order with the losses, which the parser reports too.
            parts_.inbox.postAction([this, attempt] { linkRestored(attempt); });
            return;
        }
        {
            std::lock_guard<std::mutex> lock(stateMutex_);
            if (state_ != State::Reopening || attempt != reopenAttempt_)
                return;
            state_ = State::Lost;
        }
        scheduleReopen(attempt);
    });
}

void LinkLifecycle::linkRestored(std::uint64_t attempt)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ != State::Reopening || attempt != reopenAttempt_)
            return;  // lost again meanwhile: that loss goes on from here
        state_ = State::Open;
    }
    parts_.queue.acceptRequests(true);
    noteLinkState(true);
    if (PhoneEventSink* sink = device_.line())
        sink->onLinkRestored();
}

void LinkLifecycle::noteLinkState(bool back, PortLoss reason)
{
    TspConnection* connection = device_.connection();
    if (connection == nullptr)
        return;
    const std::string port = connection->settings() != nullptr ? connection->settings() : "";
    if (back) {
        connection->traceNote(port + " back: the telephone answers");
        reportConnectionRestored(port);
        return;
    }
    const std::string why = portLossText(reason);
    connection->traceNote(port + " lost: " + why);
    reportConnectionLost(port, why);
}

void LinkLifecycle::noteStatusLine()
{
    std::lock_guard<std::mutex> lock(status_.mutex);
    if (!status_.open || status_.hasAnswer)
        return;
    status_.hasAnswer = true;
    status_.answerAt = CommandQueue::Clock::now();
    parts_.queue.noteChange();
}
