// ANSI <-> UTF-16 conversion of the POSIX stand-in (Windows-1252) and the
// Win32-shaped results.
#include "tapi/codepage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string toWide(const char* ansi)
{
    WCHAR out[64];
    const int n = codepage::ansiToWide(ansi, -1, out, 64);
    // The length -1 converts up to and including the terminator, so n - 1 cuts it off again. An
    // empty text gives n == 1 and an empty string, which keeps it distinct from a failure.
    return n > 0 ? std::u16string(reinterpret_cast<const char16_t*>(out), n - 1) : u"<failed>";
}

std::string toAnsi(const char16_t* wide)
{
    char out[64];
    const int n = codepage::wideToAnsi(reinterpret_cast<const WCHAR*>(wide), -1, out, 64);
    return n > 0 ? std::string(out, n - 1) : "<failed>";
}

TEST(Codepage, UmlautsAndWindows1252BothWays)
{
    struct Case {
        const char* ansi;
        const char16_t* wide;
    };
    // Bytes 0x80 to 0x9F are where Windows-1252 differs from Latin-1: merely widening 0x80 would
    // give U+0080 instead of the euro sign U+20AC.
    const Case cases[] = {
        {"M\xFCller", u"M\u00FCller"},  // ü
        {"\xC4\xD6\xDC\xE4\xF6\xFC\xDF", u"ÄÖÜäöüß"},
        {"\x80 5", u"\u20AC 5"},                  // euro sign lives at 0x80
        {"\x84Hallo\x93", u"\u201EHallo\u201C"},  // German quotes
        {"100", u"100"},
        {"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toWide(c.ansi), std::u16string(c.wide)) << c.ansi;
        EXPECT_EQ(toAnsi(c.wide), std::string(c.ansi));
    }
}

TEST(Codepage, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    EXPECT_EQ(toAnsi(u"a\u0100b"), "a?b");
    EXPECT_EQ(toAnsi(u"x\U0001F600y"), "x?y");  // one '?' for a surrogate pair
    EXPECT_EQ(toAnsi(u"\xD800z"), "?z");        // lone surrogate
}

TEST(Codepage, ResultCountsTheTerminatorAndFailsWhenTooSmall)
{
    WCHAR wide[4];
    EXPECT_EQ(codepage::ansiToWide("abc", -1, wide, 4), 4);
    // Four characters and the terminator need 5 units, so a buffer of 4 yields 0 and not a
    // shortened count.
    EXPECT_EQ(codepage::ansiToWide("abcd", -1, wide, 4), 0);
    EXPECT_EQ(codepage::ansiToWide("abcd", 4, wide, 4), 4);      // explicit length: no terminator
    EXPECT_EQ(codepage::ansiToWide("abcd", -1, nullptr, 0), 5);  // size query
    EXPECT_EQ(codepage::ansiToWide(nullptr, -1, wide, 4), 0);

    char ansi[3];
    const char16_t* hello = u"hello";
    EXPECT_EQ(codepage::wideToAnsi(reinterpret_cast<const WCHAR*>(hello), -1, ansi, 3), 0);
    // Only "he" is converted and no terminator is added, so 2 of the 3 bytes suffice.
    EXPECT_EQ(codepage::wideToAnsi(reinterpret_cast<const WCHAR*>(hello), 2, ansi, 3), 2);
    EXPECT_EQ(codepage::wideToAnsi(reinterpret_cast<const WCHAR*>(hello), -1, nullptr, 0), 6);
}

}  // namespace
