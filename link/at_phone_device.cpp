#include "link/at_phone_device.h"

#include <cstring>
#include <memory>
#include <system_error>

#include "config/diagnostics.h"
#include "link/command_set.h"
#include "link/device_loss.h"
#include "link/message_tables.h"
#include "link/phone_event_sink.h"
#include "link/serial_port.h"
#include "link/tsp_connection.h"

namespace {

// Open and close wait for their command behind what is queued before it:
// at most a few commands, each given up after the quiet-wait limit.
constexpr std::chrono::milliseconds kOpenCloseLimit = 4 * CommandQueue::kQuietWaitLimit;

}  // namespace

AtPhoneDevice::AtPhoneDevice(TspConnection* connection, PhoneEventSink* line)
    : TspDevice(connection, line),
      queue_([this](const std::string& bytes) {
          TspConnection* link = this->connection();
          const auto count = static_cast<std::uint32_t>(bytes.size());
          return link != nullptr && link->write(bytes.data(), count) == count;
      }),
      inbox_(
          [this](const char* bytes, std::size_t count) {
              assembler_.feed(bytes, count, [this](const char* text) {
                  noteStatusLine();
                  if (this->line() != nullptr)
                      parseMessage(text);
              });
          },
          [this] { linkLost(); })
{
}

AtPhoneDevice::~AtPhoneDevice()
{
    // The parser goes first (a loss it handles asks the connection and may
    // start the reopening thread; what the reader hands it from now on is
    // dropped), then the reopening thread and the writer (they write to the
    // connection), then the connection's reader thread; all end before any
    // of the link's own state goes away.
    inbox_.shutdown();
    stopReopening();
    queue_.shutdown();
    destroyConnection();
}

void AtPhoneDevice::connectionClosed()
{
    inbox_.stop();
}

void AtPhoneDevice::onConnectionLost()
{
    inbox_.postLoss();
}

void AtPhoneDevice::linkLost()
{
    {
        std::lock_guard<std::mutex> lock(reopenMutex_);
        ++losses_;
    }
    queue_.stop();
    references_.clearInUse();
    conference_.reset();
    assembler_ = LineAssembler();  // a line cut short by the loss
    noteLinkState(false);
    if (PhoneEventSink* sink = line())
        sink->onLinkLost();
    startReopening();
}

void AtPhoneDevice::startReopening()
{
    std::unique_lock<std::mutex> lock(reopenMutex_);
    if (!linkOpen_ || reopening_ || connection() == nullptr)
        return;
    if (reopener_.joinable()) {
        // The last one has finished its work and is ending.
        std::thread ended = std::move(reopener_);
        lock.unlock();
        ended.join();
        lock.lock();
        if (reopening_ || reopener_.joinable())
            return;
    }
    reopenStop_ = false;
    reopening_ = true;
    try {
        reopener_ = std::thread([this] { reopenLoop(); });
    } catch (const std::system_error&) {
        // No thread: the line stays out of service until it is opened again.
        reopening_ = false;
    }
}

void AtPhoneDevice::stopReopening()
{
    std::thread ending;
    bool attempting = false;
    {
        std::lock_guard<std::mutex> lock(reopenMutex_);
        reopenStop_ = true;
        reopenWake_.notify_all();
        if (reopener_.get_id() == std::this_thread::get_id())
            return;  // the open sequence itself reported something that closes
        ending = std::move(reopener_);
        attempting = reopening_;
    }
    // An open sequence under way fails at once: its commands are not
    // written.
    if (attempting)
        queue_.stop();
    if (ending.joinable())
        ending.join();
}

void AtPhoneDevice::reopenLoop()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(reopenMutex_);
            if (reopenWake_.wait_for(lock, kReopenInterval, [this] { return reopenStop_; })) {
                reopening_ = false;
                return;
            }
        }
        std::uint64_t losses = 0;
        {
            std::lock_guard<std::mutex> lock(reopenMutex_);
            losses = losses_;
        }
        TspConnection* link = connection();
        if (link == nullptr || link->reopen() == 0)
            continue;
        if (open() == 0) {
            noteLinkState(true);
            if (PhoneEventSink* sink = line())
                sink->onLinkRestored();
            {
                // The next loss starts another thread.
                std::lock_guard<std::mutex> lock(reopenMutex_);
                if (losses_ == losses) {
                    reopening_ = false;
                    return;
                }
            }
            // Lost again while it came back, and that loss may have reached
            // the line before the return: the line is told again, and the
            // attempts go on.
            if (PhoneEventSink* sink = line())
                sink->onLinkLost();
        }
    }
}

void AtPhoneDevice::noteLinkState(bool back)
{
    TspConnection* link = connection();
    if (link == nullptr)
        return;
    const std::string port = link->settings() != nullptr ? link->settings() : "";
    if (back) {
        link->traceNote(port + " back: the telephone answers");
        reportConnectionRestored(port);
        return;
    }
    const std::string why = lossReason(SerialPort::ErrorDeviceNotConnected);
    link->traceNote(port + " lost: " + why);
    reportConnectionLost(port, why);
}

LONG AtPhoneDevice::open()
{
    references_.clearInUse();
    // The answers carry the identification text; only the status check decides.
    sendCommand(command::kIdentify);
    sendCommand(command::kIdentify);
    const LONG checked = statusCheck();
    if (checked != 0)
        queue_.stop();  // the line closes the connection: no writer stays behind
    std::lock_guard<std::mutex> lock(reopenMutex_);
    linkOpen_ = linkOpen_ || checked == 0;
    return checked;
}

LONG AtPhoneDevice::close()
{
    {
        // A loss reported from now on starts no attempts.
        std::lock_guard<std::mutex> lock(reopenMutex_);
        linkOpen_ = false;
    }
    stopReopening();
    {
        // An attempt that ended just now may have opened it again.
        std::lock_guard<std::mutex> lock(reopenMutex_);
        linkOpen_ = false;
    }
    Step off;
    const bool written = commandStep(off, command::kStatusOff, 0, nullptr, kNoFailure) &&
                         sendAndWait(std::move(off), kOpenCloseLimit) == 0;
    if (written)
        queue_.waitQuiet(CommandQueue::kQuietWaitLimit);
    // Nothing is written after the telephone's reports are off; what is
    // still queued fails its request.
    queue_.stop();
    if (!written)
        return PHONEERR_OPERATIONFAILED;
    references_.clearInUse();
    return 0;
}

// The telephone has to deliver a complete line within kStatusCheckLimit of
// the check's start. The limit runs from before the quiet wait of "AT$STA1",
// so the answer to the second "ATI0" satisfies it as well.
LONG AtPhoneDevice::statusCheck()
{
    Step on;
    if (!commandStep(on, command::kStatusOn, 0, nullptr, kNoFailure))
        return PHONEERR_OPERATIONFAILED;
    on.beforeQuiet = [this] {
        std::lock_guard<std::mutex> lock(status_.mutex);
        status_.open = true;
        status_.hasAnswer = false;
        status_.start = CommandQueue::Clock::now();
    };
    const LONG written = sendAndWait(std::move(on), kOpenCloseLimit);
    std::unique_lock<std::mutex> lock(status_.mutex);
    if (!status_.open)
        return PHONEERR_OPERATIONFAILED;  // the check never began
    const auto windowEnd = status_.start + kStatusCheckLimit;
    status_.answered.wait_until(lock, windowEnd, [this] { return status_.hasAnswer; });
    const bool answered = status_.hasAnswer && status_.answerAt <= windowEnd;
    status_.open = false;
    lock.unlock();
    if (written == 0 && answered)
        return 0;
    if (connection() != nullptr)
        reportTelephoneSilent(connection()->settings());
    return PHONEERR_OPERATIONFAILED;
}

void AtPhoneDevice::noteStatusLine()
{
    std::lock_guard<std::mutex> lock(status_.mutex);
    if (!status_.open || status_.hasAnswer)
        return;
    status_.hasAnswer = true;
    status_.answerAt = CommandQueue::Clock::now();
    status_.answered.notify_all();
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
    char buffer[kCommandBufferSize];
    const int length = formatCommand(buffer, sizeof buffer, format, number, text);
    if (length < 0)
        return false;
    step.text.assign(buffer, static_cast<std::size_t>(length));
    step.text += "\r\n";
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
    return queue_.enqueue(std::move(step)) ? 0 : PHONEERR_OPERATIONFAILED;
}

LONG AtPhoneDevice::sendAndWait(Step step, std::chrono::milliseconds limit)
{
    struct Outcome {
        std::mutex mutex;
        std::condition_variable done;
        bool handled = false;
        bool written = false;
    };
    auto outcome = std::make_shared<Outcome>();
    const auto settle = [outcome](bool written) {
        std::lock_guard<std::mutex> lock(outcome->mutex);
        outcome->handled = true;
        outcome->written = written;
        outcome->done.notify_all();
    };
    if (queue_.onWriterThread())
        return PHONEERR_OPERATIONFAILED;  // the writer cannot wait for itself
    step.onWritten = [settle] { settle(true); };
    step.onFailed = [settle] { settle(false); };
    if (queueStep(std::move(step)) != 0)
        return PHONEERR_OPERATIONFAILED;
    queue_.pump();  // a writer driven by hand
    std::unique_lock<std::mutex> lock(outcome->mutex);
    outcome->done.wait_for(lock, limit, [&] { return outcome->handled; });
    return outcome->written ? 0 : PHONEERR_OPERATIONFAILED;
}

void AtPhoneDevice::failAwaiting(Failure failure)
{
    const auto reference = takeAnswer(failure.slot);
    if (!reference)
        return;
    if (failure.slot == AwaitedAnswer::TransferConsult)
        clearTransferSlots();
    reportFromWriter(failure.kind, *reference);
}

// The writer's own record: the reader's may be in use at the same time.
void AtPhoneDevice::reportFromWriter(PhoneEventKind kind, int reference)
{
    PhoneMessage record;
    record.setCallReference(reference);
    record.setKind(kind);
    if (PhoneEventSink* sink = line())
        sink->onPhoneEvent(record);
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

void AtPhoneDevice::expectAnswer(AwaitedAnswer answer, HDRVCALL hdCall)
{
    if (PhoneEventSink* sink = line())
        sink->awaitAnswer(answer, hdCall);
}

std::optional<int> AtPhoneDevice::takeAnswer(AwaitedAnswer answer, std::uint32_t onlyInState)
{
    PhoneEventSink* sink = line();
    return sink != nullptr ? sink->takeAnswer(answer, onlyInState) : std::nullopt;
}

bool AtPhoneDevice::awaitsAnswer(AwaitedAnswer answer)
{
    PhoneEventSink* sink = line();
    return sink != nullptr && sink->awaitsAnswer(answer);
}
