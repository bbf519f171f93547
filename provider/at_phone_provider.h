// AtPhoneProvider: the provider for Zervalis K2i telephones. Besides the
// configured lines it reports one phone device (every phone function answers
// without effect), builds its lines from the registry configuration and
// shows the configuration dialog.
#pragma once

#include "provider/tsp_provider.h"

#include <cstdint>

struct LineSettings;
struct LineValue;

class AtPhoneProvider : public TspProvider {
public:
    explicit AtPhoneProvider(HINSTANCE moduleInstance);
    ~AtPhoneProvider() override;

    LONG TSPI_providerEnumDevices(DWORD dwPermanentProviderID, LPDWORD lpdwNumLines,
                                  LPDWORD lpdwNumPhones, HPROVIDER hProvider,
                                  LINEEVENT lpfnLineCreateProc,
                                  PHONEEVENT lpfnPhoneCreateProc) override;
    LONG showConfigDialog(HWND hwndOwner) override;
    LONG createDevices() override;

private:
    // Line index with its link and serial connection.
    LONG addBuiltLine(std::uint32_t index, const LineSettings& settings);
    // Line index whose value does not build: a line without a link.
    LONG addUnusableLine(std::uint32_t index, const LineValue& value);
};
