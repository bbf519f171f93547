// Conversion between the ANSI code page (CP_ACP) and UTF-16, shaped like the
// Win32 calls MultiByteToWideChar / WideCharToMultiByte.
//
// Windows uses the system's ANSI code page (MB_PRECOMPOSED); the POSIX build
// uses Windows-1252, where characters outside the code page become '?'.
//
// srcLength < 0: the source is zero-terminated and the terminator is converted
// too (and counted in the result). dstSize == 0: nothing is written and the
// result is the size the output needs. Otherwise the result is the number of
// units written (bytes for ANSI, UTF-16 units for wide), or 0 when the source
// is null, the destination is too small or the conversion fails.
#pragma once

#include "tapi/tapi_types.h"

namespace codepage {

int ansiToWide(const char* src, int srcLength, WCHAR* dst, int dstSize);
int wideToAnsi(const WCHAR* src, int srcLength, char* dst, int dstSize);

}  // namespace codepage
