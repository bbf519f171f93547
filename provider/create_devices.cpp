// Building the lines from the registry configuration: for every configured
// line, in index order, its link to the telephone, the link's serial
// connection and the line itself; a line whose value does not build is a line
// without a link. No port is opened here; that happens when TAPI opens the
// line.
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "config/config_key.h"
#include "config/diagnostics.h"
#include "config/line_settings.h"
#include "line/at_phone_line.h"
#include "link/at_phone_device.h"
#include "link/serial_connection.h"
#include "provider/at_phone_provider.h"

namespace {

// "NumLines" comes from the registry and may be anything; room is reserved
// for at most this many lines up front, further lines still get room as
// they are built.
constexpr std::uint32_t kReservedLines = 64;

}  // namespace

LONG AtPhoneProvider::addBuiltLine(std::uint32_t index, const LineSettings& settings)
{
    std::unique_ptr<AtPhoneDevice> link(new (std::nothrow) AtPhoneDevice());
    if (!link)
        return LINEERR_NOMEM;
    std::unique_ptr<SerialConnection> connection(new (std::nothrow) SerialConnection(
        moduleInstance(), link.get(), settings.port.c_str(), settings.baudRate.c_str(),
        settings.parity().c_str(), settings.dataBits().c_str(), settings.stopBits().c_str(),
        LineSettings::flowControl().c_str()));
    if (!connection)
        return LINEERR_NOMEM;
    // The line owns the link from here on, the link its connection.
    AtPhoneDevice* device = link.get();
    std::unique_ptr<AtPhoneLine> line(new (std::nothrow) AtPhoneLine(device, completionProc()));
    if (!line)
        return LINEERR_NOMEM;
    link.release();
    device->setConnection(connection.release());
    device->setLine(line.get());
    line->setName(settings.name.c_str());
    line->setValueName(lineValueName(index));
    device->setLineValueName(lineValueName(index));

    AtPhoneLine* built = line.get();
    // A line the list has no room for is destroyed by addLine.
    if (addLine(std::move(line)) != 0)
        return LINEERR_NOMEM;
    built->addAddress(settings.phoneNumber.c_str());
    device->setConferenceSuffix(settings.conferenceSuffix.c_str());
    return 0;
}

LONG AtPhoneProvider::addUnusableLine(std::uint32_t index, const LineValue& value)
{
    // No link: the line answers its capabilities and queries, and its
    // lineOpen fails with LINEERR_RESOURCEUNAVAIL. It is named as configured,
    // or by its value ("Line2") when the value does not read.
    std::unique_ptr<AtPhoneLine> line(new (std::nothrow) AtPhoneLine(nullptr, completionProc()));
    if (!line)
        return LINEERR_NOMEM;
    const std::string valueName = lineValueName(index);
    line->setName(value.settings ? value.settings->name.c_str() : valueName.c_str());
    line->setValueName(valueName);
    AtPhoneLine* built = line.get();
    if (addLine(std::move(line)) != 0)
        return LINEERR_NOMEM;
    built->addAddress(value.settings ? value.settings->phoneNumber.c_str() : "");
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
        reserveLines(count < kReservedLines ? count : kReservedLines);

        // What the start entry in the event log tells of each line.
        std::vector<std::string> started;
        for (std::uint32_t index = 0; index < count; ++index) {
            // A line that cannot be built is reported with what is wrong with
            // it and still takes its place: TAPI was told of count lines, and
            // the other lines keep their device IDs and work.
            const LineValue value = readConfiguredLine(moduleInstance(), key, index, count);
            const bool buildable = value.buildable();
            const LONG added =
                buildable ? addBuiltLine(index, *value.settings) : addUnusableLine(index, value);
            if (added != 0)
                return added;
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
