// The provider's configuration key as the provider itself reads it: below
// HKEY_LOCAL_MACHINE at the path of string resource 1, opened for reading
// only (the telephony service runs under an account that may not write
// there), and the number of configured lines in it.
#pragma once

#include "config/line_settings.h"
#include "config/registry.h"
#include "tapi/tapi_types.h"

#include <cstdint>

RegistryKey openConfigKeyForReading(HINSTANCE moduleInstance);

// The most lines the provider reports, whatever "NumLines" says: as many as
// there are COM ports (a damaged count such as 0xFFFFFFFF must not become
// billions of lines, each of which exists once TAPI is told of it).
constexpr std::uint32_t kMaxConfiguredLines = 255;

// The number of configured lines: the REG_DWORD named by string resource 2
// ("NumLines"), at most kMaxConfiguredLines; 0 when the key or the value is
// missing.
std::uint32_t readConfiguredLineCount(HINSTANCE moduleInstance, const RegistryKey& key);

// Line index of count configured lines, as the provider builds it. A line
// that cannot be built is reported to the system log (diagnostics.h) with
// what keeps it from being built; one that builds with a baud rate or format
// the dialog does not offer is named with a warning.
LineValue readConfiguredLine(HINSTANCE moduleInstance, const RegistryKey& key, std::uint32_t index,
                             std::uint32_t count);
