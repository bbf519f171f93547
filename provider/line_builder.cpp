#include "provider/line_builder.h"

#include <new>
#include <string>

#include "line/at_phone_line.h"
#include "link/at_phone_device.h"
#include "port/serial_connection.h"

LineBuilder::LineBuilder(HINSTANCE moduleInstance, ASYNC_COMPLETION completionProc)
    : moduleInstance_(moduleInstance),
      completionProc_(completionProc)
{
}

SerialConnection* LineBuilder::newConnection(AtPhoneDevice* device,
                                             const LineSettings& settings) const
{
    return new (std::nothrow)
        SerialConnection(moduleInstance_, device, settings.port.c_str(), settings.baudRate.c_str(),
                         settings.parity().c_str(), settings.dataBits().c_str(),
                         settings.stopBits().c_str(), LineSettings::flowControl().c_str());
}

LONG LineBuilder::build(std::uint32_t index, const LineValue& value, Built& built) const
{
    const std::string valueName = lineValueName(index);
    std::unique_ptr<AtPhoneLine> line;
    AtPhoneDevice* device = nullptr;
    if (value.buildable()) {
        const LineSettings& settings = *value.settings;
        std::unique_ptr<AtPhoneDevice> link(new (std::nothrow) AtPhoneDevice());
        if (!link)
            return LINEERR_NOMEM;
        std::unique_ptr<SerialConnection> connection(newConnection(link.get(), settings));
        if (!connection)
            return LINEERR_NOMEM;
        // The line owns the link from here on, the link its connection.
        device = link.get();
        line.reset(new (std::nothrow) AtPhoneLine(device, completionProc_));
        if (!line)
            return LINEERR_NOMEM;
        link.release();
        device->setConnection(connection.release());
        device->setLine(line.get());
        device->setLineValueName(valueName);
        device->setConferenceSuffix(settings.conferenceSuffix.c_str());
        line->setName(settings.name.c_str());
    } else {
        // No link: the line answers its capabilities and queries, and its
        // lineOpen fails with LINEERR_RESOURCEUNAVAIL. It is named as
        // configured, or by its value ("Line2") when the value does not read.
        line.reset(new (std::nothrow) AtPhoneLine(nullptr, completionProc_));
        if (!line)
            return LINEERR_NOMEM;
        line->setName(value.settings ? value.settings->name.c_str() : valueName.c_str());
    }
    line->setValueName(valueName);
    built.line = std::move(line);
    built.device = device;
    return 0;
}
