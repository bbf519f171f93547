#pragma once
// A fixed text field of 80 bytes in the ANSI code page, always NUL-terminated.
// A setter takes a text only when it is shorter than 80 characters; a longer
// text (or none) leaves the field as it was, without any report.

#include <cstddef>
#include <cstring>
#include <string_view>

class AnsiText {
public:
    static constexpr std::size_t kCapacity = 80;              // bytes, terminator included
    static constexpr std::size_t kMaxLength = kCapacity - 1;  // characters

    AnsiText() noexcept { text_[0] = '\0'; }

    // Takes text when it is shorter than kCapacity characters; returns whether
    // it was taken. Reads at most kCapacity bytes of text.
    bool set(const char* text) noexcept
    {
        if (text == nullptr)
            return false;
        const void* end = std::memchr(text, '\0', kCapacity);
        if (end == nullptr)
            return false;
        const std::size_t length = static_cast<const char*>(end) - text;
        std::memcpy(text_, text, length + 1);
        return true;
    }

    // The same rule for a counted text; a NUL inside ends the stored text.
    bool set(std::string_view text) noexcept
    {
        if (text.size() > kMaxLength)
            return false;
        std::memcpy(text_, text.data(), text.size());
        text_[text.size()] = '\0';
        return true;
    }

    void clear() noexcept { text_[0] = '\0'; }

    const char* c_str() const noexcept { return text_; }
    std::size_t length() const noexcept { return std::strlen(text_); }
    bool empty() const noexcept { return text_[0] == '\0'; }
    std::string_view view() const noexcept { return std::string_view(text_); }

    friend bool operator==(const AnsiText& a, const AnsiText& b) noexcept
    {
        return std::strcmp(a.text_, b.text_) == 0;
    }
    friend bool operator!=(const AnsiText& a, const AnsiText& b) noexcept { return !(a == b); }

private:
    char text_[kCapacity];
};
