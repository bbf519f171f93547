/*
 * Checks whether a provider with a given file name is already in the list that getProviderList
 * fills. The list is fetched into a byte buffer that grows until the needed size fits; each
 * entry's file name is then cut to its last path component and compared without regard to case.
 * The result is 0 for no match, LINEERR_NOMULTIPLEINSTANCE for a match, or the error that ended
 * the query.
 */
#include "config/provider_install_list.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "config/config_dialog_lists.h"

namespace {

// LINEPROVIDERLIST: six DWORDs, then LINEPROVIDERENTRY records of three
// DWORDs each; every offset counts from the start of the list.
constexpr std::size_t kFixedSize = 24;
constexpr std::size_t kTotalSizeAt = 0;
constexpr std::size_t kNeededSizeAt = 4;
constexpr std::size_t kNumProvidersAt = 12;
constexpr std::size_t kListOffsetAt = 20;
constexpr std::size_t kEntrySize = 12;
constexpr std::size_t kFilenameSizeAt = 4;
constexpr std::size_t kFilenameOffsetAt = 8;
constexpr DWORD kApiVersion = 0x00020000;

DWORD readDword(const std::vector<unsigned char>& list, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, list.data() + at, sizeof value);
  return value;
}

void writeDword(std::vector<unsigned char>& list, std::size_t at, DWORD value) {
  const std::uint32_t v = value;
  std::memcpy(list.data() + at, &v, sizeof v);
}

// The file name of one entry, cut at its terminating zero; empty when the
// entry or its text lies outside the list.
std::string entryFileName(const std::vector<unsigned char>& list, std::size_t entryAt) {
  if (entryAt > list.size() || list.size() - entryAt < kEntrySize) return {};
  const std::size_t size = readDword(list, entryAt + kFilenameSizeAt);
  const std::size_t offset = readDword(list, entryAt + kFilenameOffsetAt);
  // Written as a subtraction after the offset check, so that a huge size cannot wrap around and
  // pass.
  if (offset > list.size() || size > list.size() - offset) return {};
  const char* text = reinterpret_cast<const char*>(list.data() + offset);
  return std::string(text, strnlen(text, size));
}

std::string afterLastBackslash(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFileName(const std::string& a, const std::string& b) {
  // With equal lengths the prefix comparison covers the whole name.
  return a.size() == b.size() && startsWithNoCase(a, b);
}

}  // namespace

LONG isProviderInstalled(const std::string& fileName, const ProviderListFunction& getProviderList) {
  std::vector<unsigned char> list;
  std::size_t size = kFixedSize;
  for (;;) {
    try {
      list.assign(size, 0);
    } catch (const std::bad_alloc&) {
      return static_cast<LONG>(LINEERR_NOMEM);
    }
    // assign has zeroed the buffer, so each round must state its size again. The first round
    // offers 24 bytes; if 300 are needed, the second offers 300.
    writeDword(list, kTotalSizeAt, static_cast<DWORD>(size));
    const LONG result = getProviderList(kApiVersion, list.data());
    if (result != 0) return result;
    const DWORD needed = readDword(list, kNeededSizeAt);
    if (needed <= size) break;
    size = needed;
  }
  const DWORD count = readDword(list, kNumProvidersAt);
  const std::size_t entries = readDword(list, kListOffsetAt);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entryAt = entries + i * kEntrySize;
    if (entryAt >= list.size()) break;
    const std::string name = afterLastBackslash(entryFileName(list, entryAt));
    // An entry that could not be read gives an empty name, which must not match an empty fileName.
    if (!name.empty() && sameFileName(name, fileName)) {
      return static_cast<LONG>(LINEERR_NOMULTIPLEINSTANCE);
    }
  }
  return 0;
}
