// UTF-8 (what the console reads and prints) <-> UTF-16 (TAPI's wide texts),
// by the conversion of config/text_encoding.h.
#pragma once

#include <string>

#include "tapi/tapi_types.h"

using WideString = std::basic_string<WCHAR>;

WideString utf8ToWide(const std::string& text);
std::string wideToUtf8(const WCHAR* text, std::size_t units);

// The UTF-16 text of a variable part of a TAPI structure (size in bytes,
// offset from the start of the structure), checked against the bytes the
// provider says it used; "" when absent or out of bounds.
std::string structText(const void* structure, DWORD usedSize, DWORD size, DWORD offset);
