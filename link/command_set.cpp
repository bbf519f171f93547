/*
 * Builds a command in a bounded buffer piece by piece and refuses it whole when one piece fails.
 * Literal characters, texts and numbers all go through append, which checks the room and advances
 * the shared length.
 */
#include "link/command_set.h"

#include <cstdio>

namespace {

// Appends `piece` of `length` bytes at `used`; false when CR LF and the
// terminator would no longer fit.
bool append(char* buffer, std::size_t size, std::size_t& used, const char* piece,
            std::size_t length)
{
    // The 3 is CR, LF and the terminator: of 80 bytes, 77 can be text.
    if (used + length + 3 > size)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        buffer[used + i] = piece[i];
    used += length;
    return true;
}

bool appendText(char* buffer, std::size_t size, std::size_t& used, const char* text)
{
    if (text == nullptr)
        return true;
    for (const char* p = text; *p != '\0'; ++p) {
        // Without the cast, bytes from 0x80 up would be refused where char is signed.
        if (static_cast<unsigned char>(*p) < 0x20 || !append(buffer, size, used, p, 1))
            return false;
    }
    return true;
}

bool appendNumber(char* buffer, std::size_t size, std::size_t& used, int number)
{
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", number);
    return length > 0 && append(buffer, size, used, digits, static_cast<std::size_t>(length));
}

}  // namespace

int formatCommand(char* buffer, std::size_t size, const char* format, int number, const char* text)
{
    std::size_t used = 0;
    for (const char* p = format; *p != '\0'; ++p) {
        bool fits;
        if (p[0] == '%' && p[1] == 's') {
            fits = appendText(buffer, size, used, text);
            // Moves to the letter, which the loop then steps past: "AT$RED%d%s" with 3 and "201"
            // gives "AT$RED3201".
            ++p;
        } else if (p[0] == '%' && p[1] == 'd') {
            fits = appendNumber(buffer, size, used, number);
            ++p;
        } else {
            fits = append(buffer, size, used, p, 1);
        }
        if (!fits)
            return -1;
    }
    // An empty format gets here without append having checked the size.
    if (size == 0)
        return -1;
    buffer[used] = '\0';
    return static_cast<int>(used);
}

std::string commandLine(const char* format, int number, const char* text)
{
    char buffer[kCommandBufferSize];
    const int length = formatCommand(buffer, sizeof buffer, format, number, text);
    if (length < 0)
        return std::string();
    return std::string(buffer, static_cast<std::size_t>(length)) + "\r\n";
}
