// Filling one of TAPI's variable-size structures (LINEDEVCAPS, LINECALLINFO,
// VARSTRING, ...) in the caller's memory, the one way every query does it:
//
// - The fixed part is copied from a template only when the caller's
//   dwTotalSize covers it; the caller's dwTotalSize (and any other fields the
//   query keeps) is put back afterwards.
// - Variable parts are appended in order right after what is already used,
//   each with its Size/Offset field pair set, only while they fit: once one
//   part does not fit, no later part is placed. Offsets are not aligned.
// - dwNeededSize counts the fixed part and every part, placed or not;
//   dwUsedSize counts what was written.
// - Nothing is ever written at or past dwTotalSize. When even the fixed part
//   does not fit, only the 12-byte header (dwTotalSize, dwNeededSize,
//   dwUsedSize) is touched, dwUsedSize then being 12; below 12 bytes nothing
//   is written at all.
//
// Field positions are byte offsets (offsetof(LINECALLINFO, dwCallerIDSize));
// a part's Offset field is the DWORD right after its Size field, as in every
// TAPI structure. All access goes through memcpy, so packed or unaligned
// caller memory is fine.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "tapi/tapi_types.h"

class TapiStruct {
public:
    // target: the caller's structure (not null); fixedTemplate: fixedSize bytes
    // to copy, or null for zeros; keptFields: offsets of DWORD fields whose
    // caller values survive the copy (dwTotalSize always does).
    TapiStruct(void* target, const void* fixedTemplate, DWORD fixedSize,
               std::initializer_list<size_t> keptFields = {});

    // Appends an ANSI text converted to UTF-16 with its terminator (at most
    // maxUnits units including the terminator). An empty text, or one that
    // does not convert within maxUnits, adds nothing.
    void appendText(size_t sizeField, const char* ansi, int maxUnits = 80);
    // Appends an ANSI text as it is, with its terminator; empty adds nothing.
    void appendAnsi(size_t sizeField, const char* ansi);
    // Appends a raw block; an empty block adds nothing.
    void appendBlock(size_t sizeField, const void* data, DWORD size);

    bool fixedPartCopied() const { return copied_; }
    DWORD totalSize() const { return total_; }
    DWORD neededSize() const { return needed_; }
    DWORD usedSize() const { return used_; }

    static constexpr DWORD kHeaderSize = 12;
    static constexpr int kMaxTextUnits = 256;

private:
    void writeDword(size_t offset, DWORD value);
    void writeHeader();

    unsigned char* bytes_;
    DWORD fixedSize_;
    DWORD total_ = 0;
    DWORD needed_ = 0;
    DWORD used_ = 0;
    bool copied_ = false;
    bool placing_ = true;
};
