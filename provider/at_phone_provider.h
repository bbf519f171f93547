// AtPhoneProvider: the provider for Zervalis K2i telephones. Besides the
// configured lines it reports one phone device (every phone function answers
// without effect), builds its lines from the registry configuration and
// shows the configuration dialog.
//
// While it runs (TSPI_providerInit to TSPI_providerShutdown) a thread of its
// own follows the configuration key. Once a save has settled (no change for
// 500 ms) the saved list is compared with the lines, in order: lines added
// at the end are built and announced with LINE_CREATE, lines removed at the
// end are withdrawn with LINE_REMOVE (a line with calls once they have
// ended), a line's name and number apply at once and its port, baud rate,
// format and suffix at its next TSPI_lineOpen. Any other change of the list
// applies at the next initialisation and is reported (event 105).
#pragma once

#include "provider/tsp_provider.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/line_settings.h"

class AtPhoneDevice;
class ConfigWatch;
class LinkThread;
class SerialConnection;

class AtPhoneProvider : public TspProvider {
public:
    explicit AtPhoneProvider(HINSTANCE moduleInstance);
    ~AtPhoneProvider() override;

    LONG TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines,
                                  LPDWORD lpdwNumPhones, HPROVIDER hProvider,
                                  LINEEVENT lpfnLineCreateProc,
                                  PHONEEVENT lpfnPhoneCreateProc) override;
    LONG TSPI_providerInit(DWORD dwTSPIVersion, DWORD dwPermanentProviderID,
                           DWORD dwLineDeviceIDBase, DWORD dwPhoneDeviceIDBase,
                           DWORD_PTR dwNumLines, DWORD_PTR dwNumPhones,
                           ASYNC_COMPLETION lpfnCompletionProc, LPDWORD lpdwTSPIOptions) override;
    LONG TSPI_providerShutdown(DWORD dwTSPIVersion, DWORD dwPermanentProviderID) override;
    LONG TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD dwTSPIVersion,
                       LINEEVENT lpfnEventProc) override;
    LONG showConfigDialog(HWND hwndOwner) override;
    LONG createDevices() override;

    // How long a save must have been quiet before it is acted on.
    static constexpr std::chrono::milliseconds kSettleTime{500};

    // Compares the saved configuration with the lines now and applies what
    // may be applied live (the configuration watcher's work; tests call it
    // directly).
    void followConfiguration();

protected:
    void lineBound(TspLine* line) override;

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

    // Line index with its link and serial connection, or without a link when
    // its value does not build. announce: a line added while running.
    LONG addConfiguredLine(std::uint32_t index, const LineValue& value, bool announce,
                           DWORD* temporaryID);
    // What the saved list changes, applied under configMutex_; the messages
    // for TAPI are collected and sent by the caller after the lock.
    struct Renamed {
        TspLine* line;
        std::string name;
        std::string phoneNumber;
    };
    void applySaved(const std::vector<LineValue>& saved, std::vector<DWORD>& created,
                    std::vector<Renamed>& renamed);
    SerialConnection* newConnection(AtPhoneDevice* device, const LineSettings& settings) const;
    // Withdraws every removed line that has no calls (LINE_REMOVE).
    void withdrawRemovedLines();
    // The watcher thread starts at initialisation and is stopped at shutdown,
    // at the next initialisation and at destruction (bounded; it never
    // touches the provider once stopped).
    void startWatcher();
    void stopWatcher();

    std::mutex configMutex_;  // configured_; never held across a call into TAPI
    std::vector<Configured> configured_;

    struct WatcherState;
    std::mutex watcherMutex_;  // watcher_ and watcherThread_, for wake-ups from other threads
    std::shared_ptr<WatcherState> watcher_;
    std::unique_ptr<LinkThread> watcherThread_;
    void wakeWatcher();
};
