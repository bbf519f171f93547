// Text in the system's ANSI code page (what the registry, the provider and
// the dialog hold; Windows-1252 on Linux) and in UTF-8 (what a console
// reads and prints, and what the registry file of the Linux prefix holds
// inside). One conversion for every part that needs it.
#pragma once

#include <optional>
#include <string>

// UTF-16 to UTF-8; an unpaired surrogate gives U+FFFD.
std::string utf16ToUtf8(const std::u16string& units);

// UTF-8 to UTF-16; a broken sequence gives U+FFFD and decoding resumes at the
// next byte.
std::u16string utf8ToUtf16(const std::string& text);

std::string ansiToUtf8(const std::string& ansi);

// Characters without an ANSI form become '?'.
std::string utf8ToAnsi(const std::string& text);

// The ANSI form of text; nothing when a character of it has none (or the
// UTF-8 is broken), so that the caller can refuse the text instead of
// storing question marks.
std::optional<std::string> utf8ToAnsiExactly(const std::string& text);
