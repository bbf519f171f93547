/*
 * Converts text between the ANSI code page and UTF-8, with UTF-16 as the step between. ansiToUtf8
 * widens through the codepage calls and then encodes; utf8ToAnsi decodes first and then narrows.
 * utf8ToAnsiExactly runs both directions and compares the result with its input. The functions
 * share no state, and malformed Unicode is replaced rather than reported.
 */
#include "config/text_encoding.h"

#include "tapi/codepage.h"

namespace {

// WCHAR is the platform's 16-bit character: wchar_t on Windows.
static_assert(sizeof(WCHAR) == sizeof(char16_t), "WCHAR holds one UTF-16 unit");

WCHAR* asWchar(char16_t* units)
{
    return reinterpret_cast<WCHAR*>(units);
}

}  // namespace

namespace {

// The range of cp decides the length, and the lead byte's high bits announce it. U+20AC takes
// three bytes: E2 82 AC.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string utf16ToUtf8(const std::u16string& units)
{
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        const bool high = u >= 0xD800 && u < 0xDC00;
        // The bounds test comes before the read of the next unit, so a high surrogate at the very
        // end counts as unpaired.
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // The increment consumes the low half too. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (u >= 0xD800 && u < 0xE000) {
            u = 0xFFFD;
        }
        appendUtf8(out, u);
    }
    return out;
}

std::u16string utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = c;
        if (c >= 0xC0 && c < 0xE0) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c < 0xF0) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c < 0xF8) {
            extra = 3;
            cp = c & 0x07;
        } else if (c >= 0x80) {
            extra = 99;  // not the first byte of a sequence
        }
        // Checked before the loop reads ahead, so a sequence cut off by the end of the text is
        // never read past it.
        bool ok = extra == 0 || (extra < 99 && i + extra < text.size());
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            ok = (d & 0xC0) == 0x80;
            cp = (cp << 6) | (d & 0x3F);
        }
        // Four bytes can encode more than Unicode holds: F4 90 80 80 gives 0x110000.
        if (!ok || cp > 0x10FFFF) {
            out += u'\uFFFD';
            // Only the lead byte is skipped, so valid text after it survives: E2 82 41 becomes
            // U+FFFD, U+FFFD, 'A'.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += extra + 1;
    }
    return out;
}

std::string ansiToUtf8(const std::string& ansi)
{
    if (ansi.empty())
        return std::string();
    std::u16string wide(ansi.size(), u'\0');  // one unit per byte in the ANSI code page
    const int n = codepage::ansiToWide(ansi.data(), static_cast<int>(ansi.size()),
                                       asWchar(wide.data()), static_cast<int>(wide.size()));
    // Cuts the buffer to the units actually written; a result of zero or less gives empty text.
    wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return utf16ToUtf8(wide);
}

std::string utf8ToAnsi(const std::string& text)
{
    const std::u16string wide = utf8ToUtf16(text);
    if (wide.empty())
        return std::string();
    std::string ansi(2 * wide.size(), '\0');  // a double-byte code page takes two
    const int n = codepage::wideToAnsi(reinterpret_cast<const WCHAR*>(wide.data()),
                                       static_cast<int>(wide.size()), ansi.data(),
                                       static_cast<int>(ansi.size()));
    ansi.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return ansi;
}

// A question mark already in the text survives the comparison, and empty text returns an empty
// string, not nullopt.
std::optional<std::string> utf8ToAnsiExactly(const std::string& text)
{
    std::string ansi = utf8ToAnsi(text);
    // A character without an ANSI form (or a broken UTF-8 sequence) does not
    // come back from the round trip as it was.
    if (ansiToUtf8(ansi) != text)
        return std::nullopt;
    return ansi;
}
