// Windows-1252, the ANSI code page of the POSIX stand-in.
#include "tapi/codepage.h"

namespace codepage {
namespace {

// Bytes 0x80-0x9F; the five bytes Windows leaves unassigned map to the C1
// control with the same number, as MultiByteToWideChar does.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t byteToUnit(unsigned char b)
{
    if (b >= 0x80 && b < 0xA0)
        return kHighControls[b - 0x80];
    return b;
}

char unitToByte(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<char>(u);
    for (int i = 0; i < 32; ++i) {
        if (kHighControls[i] == u)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

bool isHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u < 0xDC00;
}
bool isLowSurrogate(char16_t u)
{
    return u >= 0xDC00 && u < 0xE000;
}

template <typename T>
int sourceLength(const T* src, int srcLength)
{
    if (srcLength >= 0)
        return srcLength;
    int n = 0;
    while (src[n] != 0)
        ++n;
    return n + 1;  // the terminator is converted too
}

}  // namespace

int ansiToWide(const char* src, int srcLength, WCHAR* dst, int dstSize)
{
    if (src == nullptr || dstSize < 0 || (dstSize > 0 && dst == nullptr))
        return 0;
    const int n = sourceLength(src, srcLength);
    if (n == 0)
        return 0;
    if (dstSize == 0)
        return n;
    if (n > dstSize)
        return 0;
    for (int i = 0; i < n; ++i)
        dst[i] = static_cast<WCHAR>(byteToUnit(static_cast<unsigned char>(src[i])));
    return n;
}

int wideToAnsi(const WCHAR* src, int srcLength, char* dst, int dstSize)
{
    if (src == nullptr || dstSize < 0 || (dstSize > 0 && dst == nullptr))
        return 0;
    const int n = sourceLength(src, srcLength);
    if (n == 0)
        return 0;
    int written = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t u = static_cast<char16_t>(src[i]);
        char b = unitToByte(u);
        // A surrogate pair is one character outside the code page: one '?'.
        if (isHighSurrogate(u) && i + 1 < n && isLowSurrogate(static_cast<char16_t>(src[i + 1])))
            ++i;
        if (dstSize > 0) {
            if (written >= dstSize)
                return 0;
            dst[written] = b;
        }
        ++written;
    }
    return written;
}

}  // namespace codepage
