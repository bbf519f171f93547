// LiveConfiguration: the provider following its configuration while it runs.
//
// It keeps the configured lines as the provider has them and, from
// TSPI_providerInit to TSPI_providerShutdown, a thread of its own that
// follows the configuration key. Once a save has settled (no change for
// 500 ms) the saved list is compared with the lines, in order: lines added
// at the end are built and announced with LINE_CREATE, lines removed at the
// end are withdrawn with LINE_REMOVE (a line with calls once they have
// ended), a line's name and number apply at once and its port, baud rate,
// format and suffix at its next TSPI_lineOpen. Any other change of the list
// applies at the next initialisation and is reported (event 105).
//
// Threads: start and stop run on the thread of TSPI_providerInit,
// TSPI_providerShutdown or the provider's destruction; clearLines and
// recordLine on TSPI_providerInit's (the watcher stopped); applyLinkChange on
// TSPI_lineOpen's; wake on any thread (a call gone, a line bound) and takes
// only the watcher lock, briefly. followConfiguration and
// withdrawRemovedLines run on the watcher's thread (or a test's); they hold
// the configuration lock while they compare and change the record, and
// release it before anything goes to TAPI. The configuration lock is held
// across calls into the provider's line list (LiveLines), never across a
// call into TAPI. The watcher's thread holds only a state it shares with
// this object and reaches it only while it has not been stopped.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/line_settings.h"
#include "tapi/tapi_types.h"

class AtPhoneDevice;
class LinkThread;
class TspLine;

// The provider's lines as the live configuration reaches them.
class LiveLines {
public:
    // Builds line `index` from `value` and adds it to the provider's lines
    // for LINE_CREATE under `temporaryID` (not sent yet): 0 or LINEERR_NOMEM.
    // Called with the configuration lock held.
    virtual LONG addAnnouncedLine(std::uint32_t index, const LineValue& value, DWORD& temporaryID,
                                  TspLine*& line, AtPhoneDevice*& device) = 0;
    virtual bool isLineBound(const TspLine* line) const = 0;
    virtual bool lineInCall(const TspLine* line) const = 0;
    // Takes the line out of reach by device ID for good.
    virtual void withdrawConfiguredLine(const TspLine* line) = 0;
    // LINE_CREATE and LINE_REMOVE; called with no lock held.
    virtual void announceLineCreated(DWORD temporaryID) = 0;
    virtual void announceLineRemoved(DWORD deviceID) = 0;

protected:
    ~LiveLines() = default;
};

class LiveConfiguration {
public:
    LiveConfiguration(HINSTANCE moduleInstance, LiveLines& lines);
    ~LiveConfiguration();
    LiveConfiguration(const LiveConfiguration&) = delete;
    LiveConfiguration& operator=(const LiveConfiguration&) = delete;

    // How long a save must have been quiet before it is acted on.
    static constexpr std::chrono::milliseconds kSettleTime{500};

    // The record of the configured lines, built again at initialisation:
    // emptied (room for `count` lines), then one entry per line built.
    void clearLines(std::size_t count);
    void recordLine(TspLine* line, AtPhoneDevice* device,
                    const std::optional<LineSettings>& settings);

    // The watcher thread: started at initialisation, stopped at shutdown, at
    // the next initialisation and at destruction (bounded; it never touches
    // this object once stopped). Stopping is idempotent.
    void start();
    void stop();
    // A call has ended or a line was bound: a removed line may go now.
    void wake();

    // Compares the saved configuration with the lines now and applies what
    // may be applied live (the watcher's work; tests call it directly).
    void followConfiguration();
    // Withdraws every removed line that has no calls (LINE_REMOVE).
    void withdrawRemovedLines();
    // A closed line about to open: gives its link the port, baud rate,
    // format and suffix saved since it was built. 0 or LINEERR_NOMEM.
    LONG applyLinkChange(const TspLine* line);

private:
    // One configured line as the provider has it.
    struct Configured {
        TspLine* line = nullptr;
        AtPhoneDevice* device = nullptr;       // null: a line that did not build
        std::optional<LineSettings> settings;  // as last read (none: unreadable)
        // Port, baud rate, format or suffix changed: applied at the next open.
        bool linkChanged = false;
        bool removed = false;    // taken out of the configuration
        bool withdrawn = false;  // LINE_REMOVE sent
        bool reportedWaiting = false;
    };
    struct Renamed {
        TspLine* line;
        std::string name;
        std::string phoneNumber;
    };
    // What the saved list changes, applied under configMutex_; the messages
    // for TAPI are collected and sent by the caller after the lock.
    void applySaved(const std::vector<LineValue>& saved, std::vector<DWORD>& created,
                    std::vector<Renamed>& renamed);

    const HINSTANCE moduleInstance_;
    LiveLines& lines_;

    std::mutex configMutex_;  // configured_; never held across a call into TAPI
    std::vector<Configured> configured_;

    struct WatcherState;
    std::mutex watcherMutex_;  // watcher_ and watcherThread_, for wake-ups from other threads
    std::shared_ptr<WatcherState> watcher_;
    std::unique_ptr<LinkThread> watcherThread_;
};
