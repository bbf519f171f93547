// Building one configured line: its link to the telephone, the link's serial
// connection and the line itself, wired together; a line whose value does not
// build is a line without a link. No port is opened here; that happens when
// TAPI opens the line.
//
// Threads: stateless; called by TSPI_providerInit (createDevices), by the
// configuration watcher for a line added while the provider runs, and by
// TSPI_lineOpen for a line whose link settings changed, each under the
// provider's configuration lock.
#pragma once

#include <cstdint>
#include <memory>

#include "config/line_settings.h"
#include "tapi/tapi_types.h"

class AtPhoneDevice;
class AtPhoneLine;
class SerialConnection;

class LineBuilder {
public:
    LineBuilder(HINSTANCE moduleInstance, ASYNC_COMPLETION completionProc);

    struct Built {
        std::unique_ptr<AtPhoneLine> line;
        AtPhoneDevice* device = nullptr;  // owned by the line; null without a link
    };
    // Line `index` from its value, named and with its value name set (its
    // address is added once it has its place in the provider's list): 0 or
    // LINEERR_NOMEM.
    LONG build(std::uint32_t index, const LineValue& value, Built& built) const;
    // A serial connection for the link with the line's port settings; null
    // when memory runs out.
    SerialConnection* newConnection(AtPhoneDevice* device, const LineSettings& settings) const;

private:
    HINSTANCE moduleInstance_;
    ASYNC_COMPLETION completionProc_;
};
