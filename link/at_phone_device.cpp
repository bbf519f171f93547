#include "link/at_phone_device.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "config/diagnostics.h"
#include "config/trace_log.h"
#include "link/command_set.h"
#include "link/message_tables.h"
#include "link/phone_event_sink.h"
#include "port/port_loss.h"
#include "port/tsp_connection.h"

namespace {

// Open and close wait for their command behind what is queued before it:
// at most a few commands, each given up after the quiet-wait limit.
constexpr std::chrono::milliseconds kOpenCloseLimit = 4 * CommandQueue::kQuietWaitLimit;
// How long a link waits for the threads of its last open to end.
constexpr std::chrono::milliseconds kThreadEndLimit{5000};

}  // namespace

AtPhoneDevice::AtPhoneDevice(TspConnection* connection, PhoneEventSink* line)
    : AtPhoneDevice(connection, line, nullptr, nullptr)
{
}

AtPhoneDevice::AtPhoneDevice(TspConnection* connection, PhoneEventSink* line,
                             std::unique_ptr<LinkExecutor> writer,
                             std::unique_ptr<LinkExecutor> parser)
    : TspDevice(connection, line),
      queue_(
          CommandQueue::Writer([this](const std::string& bytes, bool& talking) {
              TspConnection* connection = this->connection();
              const auto count = static_cast<std::uint32_t>(bytes.size());
              return connection != nullptr &&
                     connection->writeWhenSilent(bytes.data(), count, talking) == count;
          }),
          [this] {
              TspConnection* connection = this->connection();
              return connection != nullptr && connection->inputWaiting();
          },
          std::move(writer)),
      inbox_(
          [this](const char* bytes, std::size_t count) {
              assembler_.feed(bytes, count, [this](const char* text) {
                  noteStatusLine();
                  if (this->line() != nullptr)
                      parseMessage(text);
              });
              // What the reader queued for the trace reaches the file from
              // here, so a line that only receives is traced too.
              flushQueuedTrace();
          },
          [this] { linkLost(); }, std::move(parser))
{
}

AtPhoneDevice::~AtPhoneDevice()
{
    // The parser and the writer end first (they use the connection), then
    // the connection's reader thread; all end before any of the link's own
    // state goes away.
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        ++reopenAttempt_;
        state_ = State::Closed;
    }
    inbox_.stop();
    queue_.stop();
    threadsEnded(kThreadEndLimit);
    destroyConnection();
}

void AtPhoneDevice::onConnectionLost(PortLoss reason)
{
    lossReason_ = reason;
    inbox_.postLoss();
}

bool AtPhoneDevice::threadsEnded(std::chrono::milliseconds limit)
{
    const auto until = CommandQueue::Clock::now() + limit;
    const bool writer = queue_.waitStopped(limit);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - CommandQueue::Clock::now());
    const bool parser = inbox_.waitStopped(std::max(left, std::chrono::milliseconds{0}));
    return writer && parser;
}

// ------------------------------------------------------------ open, close

LONG AtPhoneDevice::open()
{
    TspConnection* connection = this->connection();
    if (connection == nullptr)
        return kLinkNotConnected;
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
    references_.clearInUse();
    calls_.clear();
    newCallWaits_ = false;
    conference_.reset();
    assembler_ = LineAssembler();
    const auto fail = [this](LONG result) {
        inbox_.stop();
        queue_.stop();
        if (TspConnection* opened = this->connection())
            opened->close();
        threadsEnded(kThreadEndLimit);
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_ = State::Closed;
        closed_ = true;
        stateChanged_.notify_all();
        return result;
    };
    if (!inbox_.start() || !queue_.start())
        return fail(PHONEERR_OPERATIONFAILED);
    queue_.acceptRequests(false);
    if (connection->open() == 0)
        return fail(kPortUnavailable);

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
    queue_.acceptRequests(true);
    return 0;
}

LONG AtPhoneDevice::openWithoutHandshake()
{
    TspConnection* connection = this->connection();
    if (connection == nullptr)
        return kLinkNotConnected;
    if (!inbox_.start() || !queue_.start()) {
        inbox_.stop();
        queue_.stop();
        return PHONEERR_OPERATIONFAILED;
    }
    if (connection->open() == 0) {
        inbox_.stop();
        queue_.stop();
        return kPortUnavailable;
    }
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_ = State::Open;
    closed_ = false;
    opens_ = 1;
    return 0;
}

void AtPhoneDevice::closeWithoutHandshake()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        ++reopenAttempt_;
        opens_ = 0;
    }
    inbox_.stop();
    queue_.stop();
    threadsEnded(kThreadEndLimit);
    bool wasOpen = false;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        wasOpen = !closed_;
        state_ = State::Closed;
        closed_ = true;
        stateChanged_.notify_all();
    }
    if (TspConnection* connection = this->connection(); connection != nullptr && wasOpen)
        connection->close();
}

void AtPhoneDevice::queueOpenSequence(std::function<void(bool answered)> done)
{
    auto settle = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto fail = [settle] {
        if (*settle)
            std::exchange(*settle, nullptr)(false);
    };
    const std::uint64_t chain = queue_.newChain();
    std::vector<Step> steps(4);
    bool formed = commandStep(steps[0], command::kIdentify, 0, nullptr, kNoFailure) &&
                  commandStep(steps[1], command::kIdentify, 0, nullptr, kNoFailure) &&
                  commandStep(steps[2], command::kStatusOn, 0, nullptr, kNoFailure);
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
    if (queue_.enqueueChain(std::move(steps)) != CommandQueue::Queued::Yes)
        fail();
}

LONG AtPhoneDevice::close()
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
    queue_.acceptRequests(false);
    Step off;
    off.ofTheLink = true;
    if (sayGoodbye && !commandStep(off, command::kStatusOff, 0, nullptr, kNoFailure))
        sayGoodbye = false;
    off.onWritten = [this] {
        queue_.waitQuiet(CommandQueue::kQuietWaitLimit);  // its "OK" is for no one
        finishClose();
    };
    off.onFailed = [this] { finishClose(); };
    if (!sayGoodbye)
        off.text.clear();  // a step that only ends the open
    if (queue_.enqueue(std::move(off)) != CommandQueue::Queued::Yes)
        finishClose();
    return 0;
}

void AtPhoneDevice::finishClose()
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (closed_)
            return;
        closed_ = true;
    }
    references_.clearInUse();
    conference_.reset();
    inbox_.stop();
    if (TspConnection* connection = this->connection())
        connection->close();
    queue_.stop();
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ == State::Closing)
            state_ = State::Closed;
        closedReleases_.clear();
        lateNewCalls_ = 0;
        stateChanged_.notify_all();
    }
}

bool AtPhoneDevice::waitClosed(std::chrono::milliseconds limit)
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

void AtPhoneDevice::linkLost()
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
        closedReleases_.clear();
    }
    queue_.acceptRequests(false);
    queue_.failQueued();
    if (attempt == 0)
        return;
    references_.clearInUse();
    calls_.clear();
    newCallWaits_ = false;
    conference_.reset();
    assembler_ = LineAssembler();  // a line cut short by the loss
    noteLinkState(false);
    if (PhoneEventSink* sink = line())
        sink->onLinkLost();
    scheduleReopen(attempt);
}

void AtPhoneDevice::scheduleReopen(std::uint64_t attempt)
{
    queue_.after(kReopenInterval, [this, attempt] { tryReopen(attempt); });
}

void AtPhoneDevice::tryReopen(std::uint64_t attempt)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ != State::Lost || attempt != reopenAttempt_)
            return;
    }
    TspConnection* connection = this->connection();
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
            inbox_.postAction([this, attempt] { linkRestored(attempt); });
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

void AtPhoneDevice::linkRestored(std::uint64_t attempt)
{
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        if (state_ != State::Reopening || attempt != reopenAttempt_)
            return;  // lost again meanwhile: that loss goes on from here
        state_ = State::Open;
    }
    queue_.acceptRequests(true);
    noteLinkState(true);
    if (PhoneEventSink* sink = line())
        sink->onLinkRestored();
}

void AtPhoneDevice::noteLinkState(bool back)
{
    TspConnection* connection = this->connection();
    if (connection == nullptr)
        return;
    const std::string port = connection->settings() != nullptr ? connection->settings() : "";
    if (back) {
        connection->traceNote(port + " back: the telephone answers");
        reportConnectionRestored(port);
        return;
    }
    const std::string why = portLossText(lossReason_);
    connection->traceNote(port + " lost: " + why);
    reportConnectionLost(port, why);
}

void AtPhoneDevice::noteStatusLine()
{
    std::lock_guard<std::mutex> lock(status_.mutex);
    if (!status_.open || status_.hasAnswer)
        return;
    status_.hasAnswer = true;
    status_.answerAt = CommandQueue::Clock::now();
    queue_.noteChange();
}

void AtPhoneDevice::onBytesReceived(char* bytes, std::uint32_t count)
{
    // The wire's silence is counted from here, before anything can block.
    queue_.noteBytesReceived();
    if (bytes != nullptr && count > 0)
        inbox_.post(bytes, count);
}

bool AtPhoneDevice::commandStep(Step& step, const char* format, int number, const char* text,
                                Failure failure)
{
    step.text = commandLine(format, number, text);
    if (step.text.empty())
        return false;
    if (failure.slot != AwaitedAnswer::None)
        step.onFailed = [this, failure] { failAwaiting(failure); };
    return true;
}

LONG AtPhoneDevice::sendCommand(const char* format, int number, const char* text, Failure failure)
{
    if (connection() == nullptr)
        return kLinkNotConnected;
    Step step;
    if (!commandStep(step, format, number, text, failure))
        return PHONEERR_OPERATIONFAILED;
    return queueStep(std::move(step));
}

LONG AtPhoneDevice::queueStep(Step step)
{
    if (connection() == nullptr)
        return kLinkNotConnected;
    return queuedResult(queue_.enqueue(std::move(step)));
}

LONG AtPhoneDevice::queuedResult(CommandQueue::Queued queued)
{
    switch (queued) {
    case CommandQueue::Queued::Yes:
        return 0;
    case CommandQueue::Queued::Full:
        return kQueueFull;
    case CommandQueue::Queued::Refused:
        break;
    }
    return PHONEERR_OPERATIONFAILED;
}

void AtPhoneDevice::sendFollowUp(const char* format, int number)
{
    Step step;
    if (connection() == nullptr || !commandStep(step, format, number, nullptr, kNoFailure))
        return;
    // Beyond its lane's capacity the telephone is asking for more than it
    // can: what does not fit is not sent.
    queue_.enqueueFollowUp(std::move(step));
}

bool AtPhoneDevice::stillTheCall(int reference, std::uint64_t incarnation) const
{
    return references_.inUse(reference) && references_.incarnation(reference) == incarnation;
}

void AtPhoneDevice::failAwaiting(Failure failure)
{
    const auto waiting = takeAnswer(failure.slot);
    if (!waiting)
        return;
    if (failure.slot == AwaitedAnswer::TransferConsult)
        clearTransferSlots();
    reportFromWriter(failure.kind, waiting->reference);
    settle(waiting, PHONEERR_OPERATIONFAILED);
}

// The writer's own record: the reader's may be in use at the same time.
void AtPhoneDevice::reportFromWriter(PhoneEventKind kind, int reference)
{
    PhoneMessage record;
    record.setCallReference(reference);
    record.setKind(kind);
    deliver(record);
}

void AtPhoneDevice::deliver(const PhoneMessage& record)
{
    PhoneEventSink* sink = line();
    if (sink == nullptr)
        return;
    const bool waits = newCallWaits_.load();
    const bool had = calls_.has(record.callReference());
    calls_.onReport(record, waits);
    // The first reference without a call has named the waiting call.
    if (waits && !had && calls_.has(record.callReference()) &&
        !(record.kind() == PhoneEventKind::Offering))
        newCallWaits_ = false;
    sink->onPhoneEvent(record);
}

void AtPhoneDevice::callClosed(int reference, bool released)
{
    calls_.closedByTapi(reference, released);
}

void AtPhoneDevice::setConferenceSuffix(const char* suffix)
{
    std::lock_guard<std::mutex> lock(textMutex_);
    conferenceSuffix_[0] = suffix != nullptr ? suffix[0] : '\0';
    conferenceSuffix_[1] = '\0';
}

std::string AtPhoneDevice::conferenceSuffix() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return conferenceSuffix_;
}

void AtPhoneDevice::setLineValueName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(textMutex_);
    lineValueName_ = name;
}

std::string AtPhoneDevice::lineValueName() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return lineValueName_;
}

std::string AtPhoneDevice::phoneVersion() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return phoneVersion_;
}

void AtPhoneDevice::storePhoneVersion(const char* text)
{
    char version[kPhoneVersionLength + 1];
    std::strncpy(version, text, kPhoneVersionLength);
    version[kPhoneVersionLength] = '\0';
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        std::memcpy(phoneVersion_, version, sizeof phoneVersion_);
    }
    if (PhoneEventSink* sink = line())
        sink->setPhoneVersion(version);
}

bool AtPhoneDevice::conferenceUnavailable() const
{
    return firmwareLacksConference(phoneVersion().c_str());
}

void AtPhoneDevice::expectAnswer(AwaitedAnswer answer, int reference, RequestToken token)
{
    std::lock_guard<std::mutex> lock(awaitedMutex_);
    awaited_[static_cast<std::size_t>(answer)] = Awaited{true, token, reference};
}

std::optional<AtPhoneDevice::Awaited> AtPhoneDevice::takeAnswer(AwaitedAnswer answer,
                                                                std::uint32_t onlyInState)
{
    std::lock_guard<std::mutex> lock(awaitedMutex_);
    Awaited& waiting = awaited_[static_cast<std::size_t>(answer)];
    if (!waiting.active)
        return std::nullopt;
    // The state is the link's own record (ReportedCalls takes only its lock).
    if (onlyInState != 0 && lineState(waiting.reference) != onlyInState)
        return std::nullopt;
    const Awaited taken = waiting;
    waiting = Awaited{};
    return taken;
}

bool AtPhoneDevice::awaitsAnswer(AwaitedAnswer answer) const
{
    std::lock_guard<std::mutex> lock(awaitedMutex_);
    return awaited_[static_cast<std::size_t>(answer)].active;
}

void AtPhoneDevice::forgetRequest(RequestToken token)
{
    if (token == kNoToken)
        return;
    std::lock_guard<std::mutex> lock(awaitedMutex_);
    for (Awaited& waiting : awaited_) {
        if (waiting.active && waiting.token == token)
            waiting = Awaited{};
    }
}

void AtPhoneDevice::settle(const std::optional<Awaited>& request, LONG result)
{
    if (!request || request->token == kNoToken)
        return;
    // A request that created a call and failed leaves no call waiting.
    if (result != 0 && creatingRequest_.load() == request->token)
        newCallWaits_ = false;
    if (PhoneEventSink* sink = line())
        sink->onRequestOutcome(request->token, result);
}
