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
#include "port/serial_connection.h"
#include "provider/at_phone_provider.h"

namespace {

// "NumLines" comes from the registry and may be anything; room is reserved
// for at most this many lines up front, further lines still get room as
// they are built.
constexpr std::uint32_t kReservedLines = 64;

}  // namespace

SerialConnection* AtPhoneProvider::newConnection(AtPhoneDevice* device,
                                                 const LineSettings& settings) const
{
    return new (std::nothrow)
        SerialConnection(moduleInstance(), device, settings.port.c_str(), settings.baudRate.c_str(),
                         settings.parity().c_str(), settings.dataBits().c_str(),
                         settings.stopBits().c_str(), LineSettings::flowControl().c_str());
}

LONG AtPhoneProvider::addConfiguredLine(std::uint32_t index, const LineValue& value, bool announce,
                                        DWORD* temporaryID)
{
    const std::string valueName = lineValueName(index);
    Configured configured;
    configured.settings = value.settings;
    std::unique_ptr<AtPhoneLine> line;
    if (value.buildable()) {
        const LineSettings& settings = *value.settings;
        std::unique_ptr<AtPhoneDevice> link(new (std::nothrow) AtPhoneDevice());
        if (!link)
            return LINEERR_NOMEM;
        std::unique_ptr<SerialConnection> connection(newConnection(link.get(), settings));
        if (!connection)
            return LINEERR_NOMEM;
        // The line owns the link from here on, the link its connection.
        AtPhoneDevice* device = link.get();
        line.reset(new (std::nothrow) AtPhoneLine(device, completionProc()));
        if (!line)
            return LINEERR_NOMEM;
        link.release();
        device->setConnection(connection.release());
        device->setLine(line.get());
        device->setLineValueName(valueName);
        device->setConferenceSuffix(settings.conferenceSuffix.c_str());
        line->setName(settings.name.c_str());
        configured.device = device;
    } else {
        // No link: the line answers its capabilities and queries, and its
        // lineOpen fails with LINEERR_RESOURCEUNAVAIL. It is named as
        // configured, or by its value ("Line2") when the value does not read.
        line.reset(new (std::nothrow) AtPhoneLine(nullptr, completionProc()));
        if (!line)
            return LINEERR_NOMEM;
        line->setName(value.settings ? value.settings->name.c_str() : valueName.c_str());
    }
    line->setValueName(valueName);
    const std::string number = value.settings ? value.settings->phoneNumber : std::string();
    AtPhoneLine* built = line.get();
    configured.line = built;
    configured_.push_back(configured);
    // A line the list has no room for is destroyed by addLine / announceLine.
    const LONG added =
        announce ? announceLine(std::move(line), *temporaryID) : addLine(std::move(line));
    if (added != 0) {
        configured_.pop_back();
        return LINEERR_NOMEM;
    }
    built->addAddress(number.c_str());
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
        std::lock_guard<std::mutex> lock(configMutex_);
        configured_.clear();
        reserveLines(count < kReservedLines ? count : kReservedLines);
        configured_.reserve(count);

        // What the start entry in the event log tells of each line.
        std::vector<std::string> started;
        for (std::uint32_t index = 0; index < count; ++index) {
            // A line that cannot be built is reported with what is wrong with
            // it and still takes its place: TAPI was told of count lines, and
            // the other lines keep their device IDs and work.
            const LineValue value = readConfiguredLine(moduleInstance(), key, index, count);
            const bool buildable = value.buildable();
            const LONG added = addConfiguredLine(index, value, false, nullptr);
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
