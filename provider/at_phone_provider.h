// AtPhoneProvider: the provider for Zervalis K2i telephones. Besides the
// configured lines it reports one phone device (every phone function answers
// without effect), builds its lines from the registry configuration and
// shows the configuration dialog. While it runs it follows its configuration
// (LiveConfiguration, provider/live_config.h): lines added or removed at the
// end of the list come and go with LINE_CREATE and LINE_REMOVE.
//
// Threads: TAPI's threads call the TSPI operations (TSPI_providerInit and
// TSPI_providerShutdown never alongside another operation); the
// configuration watcher's thread calls the LiveLines operations, with the
// live configuration's lock held except for LINE_CREATE and LINE_REMOVE,
// which go out with no lock held. The watcher is stopped first in
// TSPI_providerShutdown and before the provider is destroyed.
#pragma once

#include "provider/tsp_provider.h"

#include <cstdint>

#include "config/line_settings.h"
#include "provider/live_config.h"

class AtPhoneDevice;

class AtPhoneProvider : public TspProvider, private LiveLines {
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

    // The configuration followed while the provider runs (tests act on a
    // save through it without waiting for the watcher).
    LiveConfiguration& liveConfiguration() { return live_; }

protected:
    void lineBound(TspLine* line) override;

private:
    // Line index built from its value and added to the lines (announce: a
    // line added while running, for LINE_CREATE under temporaryID), with its
    // address; device: its link, null for a line without one.
    LONG addConfiguredLine(std::uint32_t index, const LineValue& value, bool announce,
                           DWORD* temporaryID, TspLine*& line, AtPhoneDevice*& device);

    // LiveLines
    LONG addAnnouncedLine(std::uint32_t index, const LineValue& value, DWORD& temporaryID,
                          TspLine*& line, AtPhoneDevice*& device) override;
    bool isLineBound(const TspLine* line) const override;
    bool lineInCall(const TspLine* line) const override;
    void withdrawConfiguredLine(const TspLine* line) override;
    void announceLineCreated(DWORD temporaryID) override;
    void announceLineRemoved(DWORD deviceID) override;

    LiveConfiguration live_;
};
