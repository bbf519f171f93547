#include "provider/live_config.h"

#include <algorithm>
#include <condition_variable>
#include <new>
#include <string>

#include "config/config_key.h"
#include "config/config_watch.h"
#include "config/diagnostics.h"
#include "line/delivery_gate.h"
#include "line/tsp_line.h"
#include "link/at_phone_device.h"
#include "port/link_thread.h"
#include "port/serial_connection.h"
#include "provider/line_builder.h"

namespace {

// A save that goes on changing values is acted on at the latest this long
// after its first change.
constexpr std::chrono::milliseconds kLongestSave{5000};
// How long an idle watcher sleeps before it looks at its stop flag again
// (it is woken for a stop; this only bounds the wait).
constexpr std::chrono::milliseconds kIdleWait{60000};
// How long TSPI_providerShutdown waits for the watcher to end.
constexpr std::chrono::milliseconds kStopLimit{5000};

constexpr char kDeferredWhere[] = "configuration";

bool sameLink(const LineSettings& a, const LineSettings& b)
{
    return a.port == b.port && a.baudRate == b.baudRate && a.format == b.format &&
           a.conferenceSuffix == b.conferenceSuffix;
}

bool sameSettings(const std::optional<LineSettings>& a, const std::optional<LineSettings>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->name == b->name && a->phoneNumber == b->phoneNumber && sameLink(*a, *b);
}

// Whether `shorter` is `longer` with some entries taken out, in order.
template <class A, class B, class Same>
bool isSubsequence(const A& shorter, const B& longer, Same same)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < longer.size() && at < shorter.size(); ++i) {
        if (same(shorter[at], longer[i]))
            ++at;
    }
    return at == shorter.size();
}

}  // namespace

// What the watcher's thread shares with the live configuration. The thread
// holds this state, never the live configuration (or the provider that owns
// it) itself: the provider may be destroyed while the thread still runs (the
// library unloaded without TSPI_providerShutdown, where nothing may wait
// inside DllMain). The rule: the thread reaches its owner only through
// onOwner, which checks under the state's own lock that the owner has not
// stopped the watcher and marks the thread busy; stop clears the owner under
// that lock, so a watcher that has seen it cleared never touches it again,
// and only a touch already under way is waited for (bounded). No lock is held
// while the owner works: what it sends to TAPI goes out with no lock held. On
// Windows the thread keeps the module mapped (LinkThread), so the library's
// detach comes only after the thread has returned, and never finds it busy.
struct LiveConfiguration::WatcherState {
    explicit WatcherState(HINSTANCE moduleInstance)
        : watch(moduleInstance)
    {
    }

    ConfigWatch watch;  // wake() needs no lock
    std::mutex mutex;   // owner, busy
    std::condition_variable idle;
    LiveConfiguration* owner = nullptr;  // null once stopped
    bool busy = false;

    bool stopped()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return owner == nullptr;
    }

    // Runs work(owner) unless the watcher was stopped; false when it was.
    template <class Work>
    bool onOwner(Work work)
    {
        LiveConfiguration* target = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (owner == nullptr)
                return false;
            target = owner;
            busy = true;
        }
        struct Done {
            WatcherState& state;
            ~Done()
            {
                {
                    std::lock_guard<std::mutex> lock(state.mutex);
                    state.busy = false;
                }
                state.idle.notify_all();
            }
        } done{*this};
        work(*target);
        return true;
    }

    // The thread's body: waits for changes, acts once a save has settled.
    void run();
};

LiveConfiguration::LiveConfiguration(HINSTANCE moduleInstance, LiveLines& lines)
    : moduleInstance_(moduleInstance),
      lines_(lines)
{
}

LiveConfiguration::~LiveConfiguration()
{
    stop();
}

void LiveConfiguration::clearLines(std::size_t count)
{
    std::lock_guard<std::mutex> lock(configMutex_);
    configured_.clear();
    configured_.reserve(count);
}

void LiveConfiguration::recordLine(TspLine* line, AtPhoneDevice* device,
                                   const std::optional<LineSettings>& settings)
{
    Configured configured;
    configured.line = line;
    configured.device = device;
    configured.settings = settings;
    std::lock_guard<std::mutex> lock(configMutex_);
    configured_.push_back(configured);
}

void LiveConfiguration::wake()
{
    std::lock_guard<std::mutex> lock(watcherMutex_);
    if (watcher_)
        watcher_->watch.wake();
}

void LiveConfiguration::start()
{
    stop();
    std::shared_ptr<WatcherState> state;
    std::unique_ptr<LinkThread> thread;
    try {
        state = std::make_shared<WatcherState>(moduleInstance_);
        thread.reset(new LinkThread);
    } catch (const std::bad_alloc&) {
        return;  // the lines work; changes apply at the next initialisation
    }
    if (!state->watch.usable())
        return;
    state->owner = this;
    // The body holds the state only.
    if (!thread->start([state] { state->run(); }))
        return;
    std::lock_guard<std::mutex> lock(watcherMutex_);
    watcher_ = std::move(state);
    watcherThread_ = std::move(thread);
}

void LiveConfiguration::stop()
{
    std::shared_ptr<WatcherState> state;
    std::unique_ptr<LinkThread> thread;
    {
        std::lock_guard<std::mutex> lock(watcherMutex_);
        state.swap(watcher_);
        thread.swap(watcherThread_);
    }
    if (!state)
        return;
    // Not from the watcher itself (a TAPI callback it made): it is the touch
    // under way. Nor from inside any other TAPI callback: the thread waited
    // for might be waiting for that callback; the watcher, once it sees the
    // owner gone, touches nothing of it, and ends by itself.
    const bool fromWatcher = thread && thread->isCurrent();
    const bool mayWait = !fromWatcher && !DeliveryGate::inCallback();
    // One bound for both waits.
    const auto deadline = std::chrono::steady_clock::now() + kStopLimit;
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        state->owner = nullptr;
        if (mayWait)
            state->idle.wait_until(lock, deadline, [&state] { return !state->busy; });
    }
    state->watch.wake();
    // Bounded; under DllMain LinkThread does not wait at all.
    if (thread && mayWait) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        thread->wait(std::max(left, std::chrono::milliseconds{0}));
    }
}

void LiveConfiguration::WatcherState::run()
{
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> firstChange;
    Clock::time_point lastChange{};
    while (!stopped()) {
        std::chrono::milliseconds limit = kIdleWait;
        if (firstChange) {
            const auto settleAt = std::min(lastChange + kSettleTime, *firstChange + kLongestSave);
            const auto now = Clock::now();
            limit = settleAt > now
                        ? std::chrono::duration_cast<std::chrono::milliseconds>(settleAt - now) +
                              std::chrono::milliseconds(1)
                        : std::chrono::milliseconds(0);
        }
        const ConfigWatch::Outcome outcome = watch.wait(limit);
        const auto now = Clock::now();
        if (outcome == ConfigWatch::Outcome::Changed) {
            if (!firstChange)
                firstChange = now;
            lastChange = now;
            continue;
        }
        if (firstChange &&
            (now >= lastChange + kSettleTime || now >= *firstChange + kLongestSave)) {
            firstChange.reset();
            if (!onOwner([](LiveConfiguration& live) { live.followConfiguration(); }))
                return;
        } else if (outcome == ConfigWatch::Outcome::Woken) {
            // A call has ended or a line was bound: a removed line may go now.
            if (!onOwner([](LiveConfiguration& live) { live.withdrawRemovedLines(); }))
                return;
        }
    }
}

void LiveConfiguration::followConfiguration()
{
    std::vector<DWORD> created;
    std::vector<Renamed> renamed;
    try {
        const RegistryKey key = openConfigKeyForReading(moduleInstance_);
        if (!key.isOpen()) {
            reportDiagnostic(DiagnosticEvent::ConfigurationDeferred, kDeferredWhere,
                             "The configuration key is missing; the lines stay as they are "
                             "until the telephony service initialises the provider again");
            return;
        }
        const std::uint32_t count = readConfiguredLineCount(moduleInstance_, key);
        std::vector<LineValue> saved;
        saved.reserve(count);
        for (std::uint32_t index = 0; index < count; ++index)
            saved.push_back(readConfiguredLine(moduleInstance_, key, index, count));
        applySaved(saved, created, renamed);
    } catch (const std::bad_alloc&) {
        // What was not applied applies at the next initialisation.
    }
    // An open line tells TAPI of its new name at once, outside every lock of
    // the provider's and this object's.
    for (const Renamed& line : renamed)
        line.line->changeNameAndNumber(line.name.c_str(), line.phoneNumber.c_str());
    // Announced after the lock: TAPI may call TSPI_providerCreateLineDevice
    // from inside the callback.
    for (DWORD temporaryID : created)
        lines_.announceLineCreated(temporaryID);
    withdrawRemovedLines();
}

void LiveConfiguration::applySaved(const std::vector<LineValue>& saved, std::vector<DWORD>& created,
                                   std::vector<Renamed>& renamed)
{
    std::lock_guard<std::mutex> lock(configMutex_);
    std::vector<Configured*> current;
    for (Configured& line : configured_) {
        if (!line.removed)
            current.push_back(&line);
    }
    const std::size_t have = current.size();
    const std::size_t want = saved.size();
    const auto sameAsSaved = [](const LineValue& value, const Configured* line) {
        return sameSettings(value.settings, line->settings);
    };
    const auto sameAsCurrent = [](const Configured* line, const LineValue& value) {
        return sameSettings(line->settings, value.settings);
    };
    const auto prefixUnchanged = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!sameAsSaved(saved[i], current[i]))
                return false;
        }
        return true;
    };
    // A line taken out of the middle (or put in there) would shift the
    // others' device IDs: that waits for the next initialisation.
    const bool shifted =
        (want < have && !prefixUnchanged(want) && isSubsequence(saved, current, sameAsSaved)) ||
        (want > have && !prefixUnchanged(have) && isSubsequence(current, saved, sameAsCurrent));
    if (shifted) {
        reportDiagnostic(DiagnosticEvent::ConfigurationDeferred, kDeferredWhere,
                         "Lines were added or removed other than at the end of the list; the "
                         "change applies when the telephony service initialises the provider "
                         "again");
        return;
    }

    // Lines kept: changed in place.
    for (std::size_t i = 0; i < std::min(have, want); ++i) {
        Configured& line = *current[i];
        const std::optional<LineSettings>& now = saved[i].settings;
        if (sameSettings(now, line.settings))
            continue;
        const std::string valueName = lineValueName(static_cast<std::uint32_t>(i));
        if ((line.device != nullptr) != saved[i].buildable() || !now || !line.settings) {
            reportDiagnostic(DiagnosticEvent::ConfigurationDeferred, valueName,
                             valueName + " changed in a way that applies when the telephony "
                                         "service initialises the provider again");
            continue;
        }
        if (now->name != line.settings->name || now->phoneNumber != line.settings->phoneNumber)
            renamed.push_back(Renamed{line.line, now->name, now->phoneNumber});
        if (!sameLink(*now, *line.settings))
            line.linkChanged = true;
        line.settings = now;
    }
    // Lines added at the end.
    for (std::size_t i = have; i < want; ++i) {
        DWORD temporaryID = 0;
        TspLine* line = nullptr;
        AtPhoneDevice* device = nullptr;
        if (lines_.addAnnouncedLine(static_cast<std::uint32_t>(i), saved[i], temporaryID, line,
                                    device) != 0)
            break;
        Configured configured;
        configured.line = line;
        configured.device = device;
        configured.settings = saved[i].settings;
        configured_.push_back(configured);
        created.push_back(temporaryID);
    }
    // Lines removed at the end.
    for (std::size_t i = want; i < have; ++i)
        current[i]->removed = true;
}

void LiveConfiguration::withdrawRemovedLines()
{
    std::vector<DWORD> removed;
    std::vector<std::string> waiting;
    {
        std::lock_guard<std::mutex> lock(configMutex_);
        for (std::size_t i = 0; i < configured_.size(); ++i) {
            Configured& line = configured_[i];
            // A line TAPI has not bound yet goes once it is bound.
            if (!line.removed || line.withdrawn || !lines_.isLineBound(line.line))
                continue;
            if (lines_.lineInCall(line.line)) {
                if (!line.reportedWaiting) {
                    line.reportedWaiting = true;
                    waiting.push_back(lineValueName(static_cast<std::uint32_t>(i)));
                }
                continue;
            }
            line.withdrawn = true;
            lines_.withdrawConfiguredLine(line.line);
            removed.push_back(line.line->deviceID());
        }
    }
    for (const std::string& valueName : waiting)
        reportDiagnostic(DiagnosticEvent::ConfigurationDeferred, valueName,
                         valueName + " was removed from the configuration; it is withdrawn "
                                     "when its calls have ended");
    for (DWORD deviceID : removed)
        lines_.announceLineRemoved(deviceID);
}

LONG LiveConfiguration::applyLinkChange(const TspLine* line)
{
    // Never under a call: the line is closed.
    std::lock_guard<std::mutex> lock(configMutex_);
    for (Configured& configured : configured_) {
        if (configured.line != line || !configured.linkChanged || configured.device == nullptr)
            continue;
        // A close that is still ending (its last command on the writer, the
        // reader letting go) keeps its connection: the new settings wait for
        // the next open rather than pull the connection from under it.
        if (!configured.device->waitClosed(std::chrono::milliseconds{0}))
            continue;
        SerialConnection* connection = LineBuilder(moduleInstance_, nullptr)
                                           .newConnection(configured.device, *configured.settings);
        if (connection == nullptr)
            return LINEERR_NOMEM;
        configured.device->setConnection(connection);
        configured.device->setConferenceSuffix(configured.settings->conferenceSuffix.c_str());
        configured.linkChanged = false;
    }
    return 0;
}
