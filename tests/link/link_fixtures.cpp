/*
 * Plays both ends around the link under test and records what passes. RecordingLine collects
 * events and outcomes and, when followEvents is set, keeps its calls in the state the events
 * imply. FakeTelephone takes the link's writes, asks a responder for answers and delivers them in
 * order from its own thread through one queue. LinkStation joins them to the device with prepared
 * answers, test calls and lines fed straight to the parser. RecordingLine and FakeTelephone each
 * guard their records with a mutex, and a condition variable wakes the methods that wait.
 */
#include "tests/link/link_fixtures.h"

#include <cstdint>

namespace linktest {

namespace {

// The state each state event leaves a call in; 0 for events that are no state.
DWORD stateOf(PhoneEventKind kind)
{
    switch (kind) {
    case PhoneEventKind::Offering:
        return LINECALLSTATE_OFFERING;
    case PhoneEventKind::Accepted:
        return LINECALLSTATE_ACCEPTED;
    case PhoneEventKind::DialtoneNormal:
        return LINECALLSTATE_DIALTONE;
    case PhoneEventKind::Dialing:
        return LINECALLSTATE_DIALING;
    case PhoneEventKind::Proceeding:
        return LINECALLSTATE_PROCEEDING;
    case PhoneEventKind::Ringback:
        return LINECALLSTATE_RINGBACK;
    case PhoneEventKind::BusyUnknown:
        return LINECALLSTATE_BUSY;
    case PhoneEventKind::Connected:
        return LINECALLSTATE_CONNECTED;
    case PhoneEventKind::OnHold:
        return LINECALLSTATE_ONHOLD;
    case PhoneEventKind::OnHoldPendTransfer:
        return LINECALLSTATE_ONHOLDPENDTRANSFER;
    case PhoneEventKind::OnHoldPendConference:
        return LINECALLSTATE_ONHOLDPENDCONF;
    case PhoneEventKind::Conferenced:
        return LINECALLSTATE_CONFERENCED;
    case PhoneEventKind::Idle:
        return LINECALLSTATE_IDLE;
    default:
        if (kindInRange(kind, PhoneEventKind::DisconnectedNormal,
                        PhoneEventKind::DisconnectedUnavail))
            return LINECALLSTATE_DISCONNECTED;
        // No LINECALLSTATE value is 0, so follow can take 0 as "leave the calls alone".
        return 0;
    }
}

}  // namespace

// Makes a distinct handle from the reference, 0x1005 for call 5. The offset keeps the handle of
// call 0 from being null. It points at no object and is good for comparing, not for dereferencing.
HTAPICALL fakeHtCall(int reference)
{
    return reinterpret_cast<HTAPICALL>(static_cast<std::uintptr_t>(0x1000 + reference));
}

void RecordingLine::setCall(int reference, DWORD state)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto& call = calls_[reference];
    if (!call) {
        call = std::make_unique<AtPhoneCall>(static_cast<DWORD>(reference));
        call->setHtCall(fakeHtCall(reference));
    }
    call->setCallState(state);
}

// The pointer outlives the lock. It stays valid after an idle event too, because follow moves the
// call to retired_ instead of destroying it.
AtPhoneCall* RecordingLine::call(int reference)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(reference);
    return it == calls_.end() ? nullptr : it->second.get();
}

void RecordingLine::onPhoneEvent(const PhoneMessage& message)
{
    // Runs before the lock is taken, so the hook may itself call methods of this line; the mutex
    // is not recursive.
    if (beforeReport)
        beforeReport();
    std::lock_guard<std::mutex> lock(mutex_);
    const CallTexts& t = message.texts();
    events_.push_back({message.callReference(), message.kind(), t.callerID(), t.callerIDName(),
                       t.calledID(), t.connectedID(), t.connectedIDName(),
                       message.parentConferenceCall()});
    // Done under the same lock as the recording, so a test woken by the event also sees the call's
    // new state.
    if (followEvents)
        follow(message);
    changed_.notify_all();
}

// The caller must hold mutex_. An offering for an unknown reference 3 creates call 3 with the
// message's texts and handle 0x1003; a later connected event changes just its state; idle removes
// it, and the next state event for 3 starts a new object.
void RecordingLine::follow(const PhoneMessage& message)
{
    const DWORD state = stateOf(message.kind());
    const int reference = message.callReference();
    if (state == 0)
        return;
    auto it = calls_.find(reference);
    if (state == LINECALLSTATE_IDLE) {
        if (it != calls_.end()) {
            // Moved out before the erase, so that pointers handed out by call() do not dangle.
            retired_.push_back(std::move(it->second));
            calls_.erase(it);
        }
        return;
    }
    auto& call = calls_[reference];
    if (!call) {
        call = std::make_unique<AtPhoneCall>(static_cast<DWORD>(reference));
        call->setHtCall(fakeHtCall(reference));
        call->texts() = message.texts();
    }
    call->setCallState(state);
}

std::uint32_t RecordingLine::callStateByRef(int callReference)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(callReference);
    return it == calls_.end() ? LINECALLSTATE_UNKNOWN : it->second->callState();
}

bool RecordingLine::hasCall(int callReference)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.count(callReference) != 0;
}

// The adopted test calls are searched last and overwrite an earlier match, so a test call wins
// over the line's own call with the same handle. Without a match both output arguments stay
// unchanged.
bool RecordingLine::findByHandle(HDRVCALL hdCall, int& callReference,
                                 std::uint32_t& callState) const
{
    const AtPhoneCall* found = nullptr;
    for (const auto& entry : calls_) {
        if (entry.second->hdCall() == hdCall)
            found = entry.second.get();
    }
    for (const AtPhoneCall* call : adopted_) {
        if (call->hdCall() == hdCall)
            found = call;
    }
    if (found == nullptr)
        return false;
    callReference = static_cast<int>(found->callReference());
    callState = found->callState();
    return true;
}

// Copies reference, texts, origin and reason, but not the call state; without such a call the
// record is left untouched.
bool RecordingLine::copyCall(int callReference, PhoneMessage& record)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(callReference);
    if (it == calls_.end())
        return false;
    record.setCallReference(callReference);
    record.texts() = it->second->texts();
    record.setOrigin(it->second->origin());
    record.setReason(it->second->reason());
    return true;
}

bool RecordingLine::markReleasedByPhone(int callReference)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(callReference);
    if (it == calls_.end())
        return false;
    it->second->setReleasedByPhone(1);
    return true;
}

HTAPICALL RecordingLine::tapiHandleOf(int callReference)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = calls_.find(callReference);
    return it == calls_.end() ? HTAPICALL{} : it->second->htCall();
}

// Stores the pointer without owning it; LinkStation::calls keeps the object alive. Adopted calls
// are found by findByHandle, not by the lookups by reference.
void RecordingLine::adopt(AtPhoneCall* call)
{
    std::lock_guard<std::mutex> lock(mutex_);
    adopted_.push_back(call);
}

bool RecordingLine::onRequestOutcome(std::uint64_t token, LONG result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_.emplace_back(token, result);
    changed_.notify_all();
    return true;
}

std::vector<std::pair<std::uint64_t, LONG>> RecordingLine::outcomes() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_;
}

void RecordingLine::setPhoneVersion(const char* version)
{
    std::lock_guard<std::mutex> lock(mutex_);
    version_ = version;
}

std::vector<Event> RecordingLine::events() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
}

// Takes no lock itself, because events() locks and returns a copy; locking here as well would
// deadlock.
Reports RecordingLine::reports() const
{
    Reports result;
    for (const Event& e : events())
        result.emplace_back(e.reference, e.kind);
    return result;
}

void RecordingLine::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
}

std::string RecordingLine::version() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

// An event recorded before the call counts too, so a test that wants a new one must clear() first.
bool RecordingLine::waitForReport(int reference, PhoneEventKind kind,
                                  std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        for (const Event& e : events_) {
            if (e.reference == reference && e.kind == kind)
                return true;
        }
        return false;
    });
}

// The thread starts within the initialiser, so the members deliverLoop uses must be constructed
// before thread_.
FakeTelephone::FakeTelephone()
    : thread_([this] { deliverLoop(); })
{
}

FakeTelephone::~FakeTelephone()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    // Joined after the lock is released, since deliverLoop needs the mutex to see stopping_.
    // Answers still queued are dropped.
    thread_.join();
}

void FakeTelephone::setResponder(Responder responder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
}

void FakeTelephone::holdWrites()
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
}

void FakeTelephone::releaseWrites()
{
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
}

// Releasing does not lower the count, so once a write has been held this returns true at once.
bool FakeTelephone::waitForHeldWrite(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return heldWrites_ > 0; });
}

std::vector<Clock::time_point> FakeTelephone::sends() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return sends_;
}

std::uint32_t FakeTelephone::write(const char* bytes, std::uint32_t count)
{
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (held_) {
            ++heldWrites_;
            changed_.notify_all();
            // After 30 s the write goes on even if still held, so a missing releaseWrites cannot
            // hang the link's writer for good.
            changed_.wait_for(lock, 30s, [&] { return !held_; });
        }
    }
    // fetch_add gives the count before this write: 0 for a lone writer, 1 for a second that enters
    // while the first is inside, which marks an overlap. The sleep below widens that window.
    if (inWrite_.fetch_add(1) != 0)
        overlapped_.store(true);
    if (slowWrites.load())
        std::this_thread::sleep_for(2ms);
    inWrite_.fetch_sub(1);
    // A failed write is neither recorded nor answered.
    if (failWrites.load())
        return 0;

    std::string text(bytes, count);
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.push_back({text, Clock::now()});
    // The responder sees "AT$CAL3" for "AT$CAL3\r\n". It runs with mutex_ held, so it must not
    // call back into this telephone.
    if (responder_) {
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        for (const std::string& line : responder_(text))
            queue_.push_back(
                {answerWithoutLineEnd.load() ? line : line + "\r\n", Clock::now() + kAnswerDelay});
    }
    changed_.notify_all();
    return count;
}

void FakeTelephone::send(const std::string& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    sends_.push_back(Clock::now());
    queue_.push_back({bytes, Clock::now()});
    changed_.notify_all();
}

// The timeout holds for the queue wait of one round, so the waits can take twice as long together.
// delivering_ is checked because a message leaves the queue before the link has handled it.
bool FakeTelephone::drain(std::chrono::milliseconds timeout)
{
    // What the link writes meanwhile may be answered; two rounds see the
    // answers to the commands the first round's messages led to.
    for (int round = 0; round < 2; ++round) {
        if (settle)
            settle();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_for(lock, timeout, [&] { return queue_.empty() && !delivering_; }))
                return false;
        }
        if (settle)
            settle();
    }
    return true;
}

std::vector<Clock::time_point> FakeTelephone::deliveries() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return deliveries_;
}

std::vector<FakeTelephone::Write> FakeTelephone::writes() const
{
    // Settled before locking, since commands still on their way need the mutex in write().
    if (settle)
        settle();
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

std::vector<std::string> FakeTelephone::commands() const
{
    std::vector<std::string> result;
    for (const Write& w : writes()) {
        std::string text = w.bytes;
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
            text.resize(text.size() - 2);
        result.push_back(text);
    }
    return result;
}

bool FakeTelephone::waitForCommands(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts the writes since the start, not since the last call.
    return changed_.wait_for(lock, timeout, [&] { return writes_.size() >= count; });
}

void FakeTelephone::deliverLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        // Looks at the front entry alone, so bytes sent with no delay still wait behind an earlier
        // answer. Any notification can end the wait early, hence the new check from the top.
        if (Clock::now() < queue_.front().due) {
            changed_.wait_until(lock, queue_.front().due);
            continue;
        }
        std::string bytes = std::move(queue_.front().bytes);
        queue_.pop_front();
        delivering_ = true;
        // The link may write from within onBytesReceived, and write() takes the same mutex.
        lock.unlock();
        if (link_ != nullptr && !bytes.empty()) {
            // Room for one byte after the count, as the reader thread gives.
            std::vector<char> buffer(bytes.begin(), bytes.end());
            buffer.push_back('\0');
            link_->onBytesReceived(buffer.data(), static_cast<std::uint32_t>(bytes.size()));
        }
        lock.lock();
        deliveries_.push_back(Clock::now());
        delivering_ = false;
        changed_.notify_all();
    }
}

void LinkStation::answerIdentification(const std::string& firmware)
{
    answer("ATI0", {firmware}, firmware);
}

void LinkStation::answer(const std::string& command, std::vector<std::string> lines,
                         const std::string& firmware)
{
    // Captured by value, because the responder runs later, when the link writes. The match is on
    // the whole command and is repeated for as long as this responder stays; ATI0 keeps its
    // answer, so the link can still identify the telephone.
    phone->setResponder([command, lines, firmware](const std::string& written) {
        if (written == command)
            return lines;
        return written == "ATI0" ? std::vector<std::string>{firmware} : std::vector<std::string>{};
    });
}

// Makes a new object on each call, even for a reference used before. The unique_ptr keeps its
// address fixed while `calls` grows.
AtPhoneCall* LinkStation::testCall(int reference, DWORD state)
{
    calls.push_back(std::make_unique<AtPhoneCall>(static_cast<DWORD>(reference)));
    calls.back()->setCallState(state);
    line.adopt(calls.back().get());
    return calls.back().get();
}

// Hands the lines without line ends to the parser on the caller's thread, past the telephone's
// queue, so they are parsed when this returns.
void LinkStation::feed(const std::vector<std::string>& lines)
{
    for (const std::string& text : lines)
        device.parseMessage(text.c_str());
}

}  // namespace linktest
