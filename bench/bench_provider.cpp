#include "bench/bench_provider.h"

#include <memory>
#include <optional>
#include <string>

#include "config/line_settings.h"
#include "config/registry.h"
#include "config/string_resources.h"
#include "line/at_phone_line.h"
#include "link/at_phone_device.h"
#include "port/serial_connection.h"

namespace bench {

LONG BenchProvider::createDevices()
{
    const RegistryKey key =
        RegistryKey::openForReading(loadStringResource(moduleInstance(), IDS_CONFIG_KEY_PATH));
    const std::uint32_t count =
        readLineCount(key, loadStringResource(moduleInstance(), IDS_LINE_COUNT_VALUE));
    clearLines();
    reserveLines(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        const std::optional<std::string> text = readLineText(key, index);
        if (!text)
            return LINEERR_OPERATIONFAILED;
        const LineSettings settings = LineSettings::parse(*text);

        auto* link = new AtPhoneDevice();
        // The line's constructor needs the device, so the device exists first and learns of its
        // line later through setLine.
        auto line = std::make_unique<AtPhoneLine>(link, completionProc());
        link->setConnection(new SerialConnection(
            moduleInstance(), link, settings.port.c_str(), settings.baudRate.c_str(),
            settings.parity().c_str(), settings.dataBits().c_str(), settings.stopBits().c_str(),
            LineSettings::flowControl().c_str()));
        link->setLine(line.get());
        line->setName(settings.name.c_str());
        // addLine takes over the unique_ptr, so this plain pointer is kept to add the address once
        // the line is accepted.
        AtPhoneLine* built = line.get();
        if (addLine(std::move(line)) != 0)
            return LINEERR_NOMEM;
        built->addAddress(settings.phoneNumber.c_str());
        link->setConferenceSuffix(settings.conferenceSuffix.c_str());
    }
    return 0;
}

}  // namespace bench
