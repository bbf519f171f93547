// TAPI's list of registered providers, as lineGetProviderList fills it: the
// permanent IDs of the entries that name a given provider file, which is what
// removing a provider from TAPI needs.
//
// Portable (plain bytes, no TAPI headers), so that the installation check of
// the provider, the registration program (which includes the SDK's <tapi.h>)
// and the native tests share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The fixed part of a LINEPROVIDERLIST: six DWORDs.
constexpr std::size_t kProviderListFixedSize = 24;

// Fills the LINEPROVIDERLIST at `list` (its dwTotalSize is set), as
// lineGetProviderList does: 0 or a TAPI error code.
using FillProviderList = std::function<std::int32_t(std::vector<std::uint32_t>& list)>;

// The permanent IDs of the entries whose file name, after its last
// backslash, is fileName (letters compared without regard to case), in list
// order. Entries or texts that lie outside the list's bytes are skipped.
std::vector<std::uint32_t> providerIdsNamed(const unsigned char* list, std::size_t size,
                                            const std::string& fileName);

// Asks for the list (first with firstSize bytes), growing it to the size
// TAPI says it needs, and gives the matching IDs. 0, or the list function's
// error; a list that keeps growing or asks for more than 1 MiB gives
// LINEERR_NOMEM (0x80000044).
std::int32_t registeredProviderIds(const FillProviderList& fill, const std::string& fileName,
                                   std::vector<std::uint32_t>& ids, std::size_t firstSize = 4096);
