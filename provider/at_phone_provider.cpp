#include "provider/at_phone_provider.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "config/config_key.h"
#include "config/diagnostics.h"
#include "line/at_phone_line.h"
#include "provider/line_builder.h"
#include "ui/config_dialog.h"

namespace {

// "NumLines" comes from the registry and may be anything; room is reserved
// for at most this many lines up front, further lines still get room as
// they are built.
constexpr std::uint32_t kReservedLines = 64;

}  // namespace

AtPhoneProvider::AtPhoneProvider(HINSTANCE moduleInstance)
    : TspProvider(moduleInstance),
      live_(moduleInstance, *this)
{
}

AtPhoneProvider::~AtPhoneProvider()
{
    live_.stop();
    // The lines are destroyed after this object's members.
    setCallGoneHook(nullptr);
}

LONG AtPhoneProvider::TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines,
                                               LPDWORD lpdwNumPhones, HPROVIDER hProvider,
                                               LINEEVENT lpfnLineCreateProc,
                                               PHONEEVENT lpfnPhoneCreateProc)
{
    const LONG result =
        TspProvider::TSPI_providerEnumDevices(dwPermanentProviderID, lpdwNumLines, lpdwNumPhones,
                                              hProvider, lpfnLineCreateProc, lpfnPhoneCreateProc);
    // A failure goes back with the base's code, and the phone count is not overwritten.
    if (result != 0)
        return result;
    *lpdwNumPhones = 1;
    return 0;
}

LONG AtPhoneProvider::TSPI_providerInit(DWORD dwTSPIVersion, DWORD dwPermanentProviderID,
                                        DWORD dwLineDeviceIDBase, DWORD dwPhoneDeviceIDBase,
                                        DWORD_PTR dwNumLines, DWORD_PTR dwNumPhones,
                                        ASYNC_COMPLETION lpfnCompletionProc,
                                        LPDWORD lpdwTSPIOptions)
{
    // The lines are rebuilt: nothing may follow the old ones meanwhile, and
    // the record of them goes before they do.
    live_.stop();
    live_.clearLines(0);
    const LONG result = TspProvider::TSPI_providerInit(
        dwTSPIVersion, dwPermanentProviderID, dwLineDeviceIDBase, dwPhoneDeviceIDBase, dwNumLines,
        dwNumPhones, lpfnCompletionProc, lpdwTSPIOptions);
    // A call gone may let a removed line go; waking a stopped watcher does
    // nothing.
    setCallGoneHook([this] { live_.wake(); });
    live_.start();
    return result;
}

LONG AtPhoneProvider::TSPI_providerShutdown(DWORD dwTSPIVersion, DWORD dwPermanentProviderID)
{
    // First: once TAPI is inside its shutdown the watcher must not call it.
    live_.stop();
    return TspProvider::TSPI_providerShutdown(dwTSPIVersion, dwPermanentProviderID);
}

LONG AtPhoneProvider::TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine,
                                    DWORD dwTSPIVersion, LINEEVENT lpfnEventProc)
{
    TspLine* line = lineByDeviceID(dwDeviceID);
    if (line != nullptr && line->numOpens() == 0) {
        // Port, baud rate, format and suffix changed since the line was last
        // built: its link gets them now, while the line is closed.
        const LONG relinked = live_.applyLinkChange(line);
        if (relinked != 0)
            return relinked;
    }
    return TspProvider::TSPI_lineOpen(dwDeviceID, htLine, lphdLine, dwTSPIVersion, lpfnEventProc);
}

LONG AtPhoneProvider::showConfigDialog(HWND hwndOwner)
{
    showConfigDialogBox(moduleInstance(), hwndOwner);
    // The answer is 0 however the dialog ended.
    return 0;
}

LONG AtPhoneProvider::createDevices()
{
    try {
        // The service may only read below HKEY_LOCAL_MACHINE\Software; reading
        // is all that building the lines needs.
        const RegistryKey key = openConfigKeyForReading(moduleInstance());
        const std::uint32_t count = readConfiguredLineCount(moduleInstance(), key);

        clearLines();
        live_.clearLines(count);
        reserveLines(count < kReservedLines ? count : kReservedLines);

        // What the start entry in the event log tells of each line.
        std::vector<std::string> started;
        for (std::uint32_t index = 0; index < count; ++index) {
            // A line that cannot be built is reported with what is wrong with
            // it and still takes its place: TAPI was told of count lines, and
            // the other lines keep their device IDs and work.
            const LineValue value = readConfiguredLine(moduleInstance(), key, index, count);
            const bool buildable = value.buildable();
            TspLine* line = nullptr;
            AtPhoneDevice* device = nullptr;
            const LONG added = addConfiguredLine(index, value, false, nullptr, line, device);
            if (added != 0)
                return added;
            live_.recordLine(line, device, value.settings);
            started.push_back(lineValueName(index) +
                              (buildable
                                   ? " \"" + value.settings->name + "\" on " + value.settings->port
                                   : std::string(" (not usable)")));
        }
        reportProviderStarted(started);
        return 0;
    } catch (const std::bad_alloc&) {
        return LINEERR_NOMEM;
    }
}

LONG AtPhoneProvider::addConfiguredLine(std::uint32_t index, const LineValue& value, bool announce,
                                        DWORD* temporaryID, TspLine*& line, AtPhoneDevice*& device)
{
    LineBuilder::Built built;
    const LONG result = LineBuilder(moduleInstance(), completionProc()).build(index, value, built);
    if (result != 0)
        return result;
    const std::string number = value.settings ? value.settings->phoneNumber : std::string();
    AtPhoneLine* added = built.line.get();
    // A line the list has no room for is destroyed by addLine / announceLine.
    const LONG listed = announce ? announceLine(std::move(built.line), *temporaryID)
                                 : addLine(std::move(built.line));
    if (listed != 0)
        return LINEERR_NOMEM;
    added->addAddress(number.c_str());
    line = added;
    device = built.device;
    return 0;
}

LONG AtPhoneProvider::addAnnouncedLine(std::uint32_t index, const LineValue& value,
                                       DWORD& temporaryID, TspLine*& line, AtPhoneDevice*& device)
{
    return addConfiguredLine(index, value, true, &temporaryID, line, device);
}

bool AtPhoneProvider::isLineBound(const TspLine* line) const
{
    return isBound(line);
}

bool AtPhoneProvider::lineInCall(const TspLine* line) const
{
    return lineHasCalls(line);
}

void AtPhoneProvider::withdrawConfiguredLine(const TspLine* line)
{
    withdrawLine(line);
}

void AtPhoneProvider::announceLineCreated(DWORD temporaryID)
{
    sendLineCreate(temporaryID);
}

void AtPhoneProvider::announceLineRemoved(DWORD deviceID)
{
    sendLineRemove(deviceID);
}

void AtPhoneProvider::lineBound(TspLine*)
{
    live_.wake();
}
