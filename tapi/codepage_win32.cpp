#include "tapi/codepage.h"

#include <windows.h>

namespace codepage {

int ansiToWide(const char* src, int srcLength, WCHAR* dst, int dstSize)
{
    if (src == nullptr || dstSize < 0 || (dstSize > 0 && dst == nullptr))
        return 0;
    if (srcLength == 0)
        return 0;
    return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, src, srcLength, dst, dstSize);
}

int wideToAnsi(const WCHAR* src, int srcLength, char* dst, int dstSize)
{
    if (src == nullptr || dstSize < 0 || (dstSize > 0 && dst == nullptr))
        return 0;
    if (srcLength == 0)
        return 0;
    // No best fit: a full-width dollar sign must not become '$' (the
    // telephone's billing prompt) behind the caller's checks; a character
    // the code page has no byte for becomes '?', as in the POSIX build.
    return WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, src, srcLength, dst, dstSize, nullptr,
                               nullptr);
}

}  // namespace codepage
