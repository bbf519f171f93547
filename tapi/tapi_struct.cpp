/*
 * Lays out a structure in a single pass: the constructor saves the caller's kept DWORDs,
 * overwrites the fixed part and puts them back, and texts and blocks that are not empty then reach
 * appendBlock, which copies at used_ and moves it on. used_, needed_ and placing_ carry over from
 * one part to the next, so the order of calls decides which parts still get a place. The header is
 * rewritten after construction and after each counted block, so no closing call is needed.
 */
#include "tapi/tapi_struct.h"

#include <cstring>

#include "tapi/codepage.h"

namespace {
constexpr size_t kNeededSizeField = 4;
constexpr size_t kUsedSizeField = 8;
constexpr size_t kMaxKeptFields = 32;
}  // namespace

TapiStruct::TapiStruct(void* target, const void* fixedTemplate, DWORD fixedSize,
                       std::initializer_list<size_t> keptFields)
    : bytes_(static_cast<unsigned char*>(target)),
      fixedSize_(fixedSize)
{
    // Read before the template copy, which overwrites these four bytes; they must be readable
    // whatever the size.
    std::memcpy(&total_, bytes_, sizeof(DWORD));
    needed_ = fixedSize_;
    if (fixedSize_ >= kHeaderSize && total_ >= fixedSize_ && keptFields.size() <= kMaxKeptFields) {
        DWORD kept[kMaxKeptFields] = {};
        size_t i = 0;
        for (size_t field : keptFields) {
            if (field + sizeof(DWORD) <= fixedSize_)
                std::memcpy(&kept[i], bytes_ + field, sizeof(DWORD));
            ++i;
        }
        if (fixedTemplate != nullptr) {
            std::memcpy(bytes_, fixedTemplate, fixedSize_);
        } else {
            std::memset(bytes_, 0, fixedSize_);
        }
        std::memcpy(bytes_, &total_, sizeof(DWORD));
        i = 0;
        for (size_t field : keptFields) {
            if (field + sizeof(DWORD) <= fixedSize_)
                std::memcpy(bytes_ + field, &kept[i], sizeof(DWORD));
            ++i;
        }
        copied_ = true;
        used_ = fixedSize_;
    } else {
        placing_ = false;
        used_ = total_ >= kHeaderSize ? kHeaderSize : 0;
    }
    writeHeader();
}

void TapiStruct::appendText(size_t sizeField, const char* ansi, int maxUnits)
{
    // No room for a single unit: nothing converts. (A destination size of 0
    // would ask the conversion for the size needed and write nothing.)
    if (ansi == nullptr || ansi[0] == '\0' || maxUnits < 1)
        return;
    if (maxUnits > kMaxTextUnits)
        maxUnits = kMaxTextUnits;
    WCHAR wide[kMaxTextUnits];
    const int units = codepage::ansiToWide(ansi, -1, wide, maxUnits);
    // 0 is a failed conversion, 1 a lone terminator.
    if (units <= 1)
        return;
    appendBlock(sizeField, wide, static_cast<DWORD>(units) * sizeof(WCHAR));
}

void TapiStruct::appendAnsi(size_t sizeField, const char* ansi)
{
    if (ansi == nullptr || ansi[0] == '\0')
        return;
    appendBlock(sizeField, ansi, static_cast<DWORD>(std::strlen(ansi) + 1));
}

void TapiStruct::appendBlock(size_t sizeField, const void* data, DWORD size)
{
    if (data == nullptr || size == 0)
        return;
    // Near 2^32 needed_ stops at 0xFFFFFFFF instead of wrapping; room then differs from size,
    // which also bars the part from being placed.
    const DWORD room = needed_ <= 0xFFFFFFFFu - size ? size : 0xFFFFFFFFu - needed_;
    needed_ += room;
    // Subtracting avoids a sum that could wrap. With total_ 30 and used_ 24, an 8-byte part fails
    // as 8 > 6, and needed_ still reaches 32.
    const bool fits = placing_ && sizeField + 2 * sizeof(DWORD) <= fixedSize_ && room == size &&
                      used_ <= total_ && size <= total_ - used_;
    if (fits) {
        std::memcpy(bytes_ + used_, data, size);
        writeDword(sizeField, size);
        writeDword(sizeField + sizeof(DWORD), used_);
        used_ += size;
    } else {
        placing_ = false;
    }
    writeHeader();
}

void TapiStruct::writeDword(size_t offset, DWORD value)
{
    if (offset + sizeof(DWORD) <= total_)
        std::memcpy(bytes_ + offset, &value, sizeof(DWORD));
}

void TapiStruct::writeHeader()
{
    if (total_ < kHeaderSize)
        return;
    writeDword(kNeededSizeField, needed_);
    writeDword(kUsedSizeField, used_);
}
