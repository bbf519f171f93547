/*
 * Converts text between the console's strings and TAPI's WCHAR units, and copies bounded texts out
 * of provider structures.
 */
#include "tools/host_console/wide_text.h"

#include <cstring>
#include <vector>

#include "config/text_encoding.h"

WideString utf8ToWide(const std::string& text)
{
    const std::u16string units = utf8ToUtf16(text);
    return WideString(units.begin(), units.end());
}

std::string wideToUtf8(const WCHAR* text, std::size_t units)
{
    std::u16string out;
    for (std::size_t i = 0; i < units && text[i] != 0; ++i) {
        out += static_cast<char16_t>(text[i]);
    }
    return utf16ToUtf8(out);
}

std::string structText(const void* structure, DWORD usedSize, DWORD size, DWORD offset)
{
    // Testing offset first keeps the subtraction from wrapping: usedSize 100 minus offset 120
    // would be a huge unsigned number.
    if (size < sizeof(WCHAR) || offset > usedSize || size > usedSize - offset) {
        return {};
    }
    // An odd last byte is dropped, so 7 bytes give 3 units.
    std::vector<WCHAR> units(size / sizeof(WCHAR));
    std::memcpy(units.data(), static_cast<const char*>(structure) + offset,
                units.size() * sizeof(WCHAR));
    return wideToUtf8(units.data(), units.size());
}
