// Comparing and trimming the short ASCII texts of the configuration: registry
// key and value names, port names, file names, dialog choices. Letters
// compare without regard to case in the C locale, as the registry and the
// file system compare names.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

inline char lowerAscii(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// True when text begins with prefix, letters compared without regard to case.
inline bool startsWithNoCase(const std::string& text, const std::string& prefix)
{
    if (prefix.size() > text.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(text[i]) != lowerAscii(prefix[i]))
            return false;
    }
    return true;
}

// True when a and b are the same text, letters compared without regard to case.
inline bool equalNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && startsWithNoCase(a, b);
}

// text without the white space at its start and end.
inline std::string trimmed(const std::string& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}
