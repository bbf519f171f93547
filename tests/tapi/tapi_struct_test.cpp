// Filling variable-size TAPI structures: what is copied, placed and counted
// at the caller's sizes where the behaviour changes.
#include "tapi/tapi_struct.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The caller's memory: dwTotalSize set, the rest filled with a marker byte so
// that every byte written is visible, plus guard bytes past dwTotalSize.
struct CallerBuffer {
    static constexpr unsigned char kMarker = 0xCD;
    static constexpr size_t kGuard = 64;
    // Only the first four bytes, the size field, differ from the marker after construction.
    explicit CallerBuffer(DWORD totalSize)
        : total(totalSize),
          bytes(totalSize + kGuard, kMarker)
    {
        std::memcpy(bytes.data(), &total, sizeof total);
    }
    DWORD dword(size_t offset) const
    {
        // Copied bytewise because an offset need not be aligned for a DWORD.
        DWORD v;
        std::memcpy(&v, bytes.data() + offset, sizeof v);
        return v;
    }
    void setDword(size_t offset, DWORD v) { std::memcpy(bytes.data() + offset, &v, sizeof v); }
    // The scan runs through the guard as well, so calling it with the total size checks exactly
    // the 64 guard bytes.
    bool untouchedFrom(size_t offset) const
    {
        for (size_t i = offset; i < bytes.size(); ++i)
            if (bytes[i] != kMarker)
                return false;
        return true;
    }
    // The size is in bytes and includes the terminator, as the structure's size fields do. The
    // result therefore ends in a zero unit, and expected strings are built with an explicit
    // length: u"12345" with 6 units for 12 bytes.
    std::u16string wideAt(DWORD offset, DWORD sizeBytes) const
    {
        std::u16string s(sizeBytes / 2, u'\0');
        std::memcpy(&s[0], bytes.data() + offset, sizeBytes);
        return s;
    }
    void* data() { return bytes.data(); }
    DWORD total;
    std::vector<unsigned char> bytes;
};

// The template's dwTotalSize of 324 differs from most buffer sizes under test, so a caller's size
// overwritten by the copy would be noticed. The other values are nonzero to tell copied fields
// from cleared ones.
LINECALLINFO infoTemplate()
{
    LINECALLINFO t{};
    t.dwTotalSize = t.dwUsedSize = sizeof(LINECALLINFO);
    t.dwCallID = 7;
    t.dwBearerMode = LINEBEARERMODE_VOICE;
    t.hLine = 0x1111;
    return t;
}

// Two texts of a call (caller ID "12345", name "Anna") and a raw ANSI part.
struct Filled {
    DWORD needed, used;
    bool copied;
};
// Each part is named by the offset of its size field, and the tests then find its position in the
// matching offset field. The sizes are read after the last append, because every part can still
// raise them.
Filled fillCallInfo(CallerBuffer& buf)
{
    const LINECALLINFO t = infoTemplate();
    TapiStruct fill(buf.data(), &t, sizeof t);
    fill.appendText(offsetof(LINECALLINFO, dwCallerIDSize), "12345");
    fill.appendText(offsetof(LINECALLINFO, dwCallerIDNameSize), "Anna");
    fill.appendAnsi(offsetof(LINECALLINFO, dwUserUserInfoSize), "uui");
    return {fill.neededSize(), fill.usedSize(), fill.fixedPartCopied()};
}

constexpr DWORD kFixed = sizeof(LINECALLINFO);  // 324
// The parts in bytes with their terminators: "12345" takes 6 units or 12 bytes, "Anna" 5 units or
// 10 bytes, and the ANSI "uui" 4 bytes.
constexpr DWORD kAll = kFixed + 12 + 10 + 4;    // 350

TEST(TapiStruct, PlacesPartsOnlyWhileTheyFitAndCountsAll)
{
    struct Case {
        DWORD total;
        bool copied;
        DWORD used;
        DWORD callerIdSize, callerNameSize, uuiSize;
    };
    // The totals sit on both sides of each boundary. For example, 324 + 12 + 9 = 345 leaves 9
    // bytes after the first text, one too few for the name, so the used size stays at 336; at 346
    // the name fits.
    const Case cases[] = {
        {8, false, 0, 0, 0, 0},            // not even the header fits: nothing written
        {12, false, 12, 0, 0, 0},          // header only
        {kFixed - 1, false, 12, 0, 0, 0},  // one byte short of the fixed part
        {kFixed, true, kFixed, 0, 0, 0},   // exactly the fixed part
        {kFixed + 11, true, kFixed, 0, 0, 0},
        {kFixed + 12, true, kFixed + 12, 12, 0, 0},  // room for the first text only
        {kFixed + 12 + 9, true, kFixed + 12, 12, 0, 0},
        {kFixed + 22, true, kFixed + 22, 12, 10, 0},  // both texts, not the raw part
        {kAll, true, kAll, 12, 10, 4},                // exactly everything
        {2000, true, kAll, 12, 10, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.total);
        CallerBuffer buf(c.total);
        const Filled f = fillCallInfo(buf);
        EXPECT_EQ(f.copied, c.copied);
        // The needed size is 350 whatever the buffer holds, so a caller can learn from a short
        // buffer how much to allocate.
        EXPECT_EQ(f.needed, kAll);
        EXPECT_EQ(f.used, c.used);
        EXPECT_TRUE(buf.untouchedFrom(c.total)) << "wrote past dwTotalSize";
        EXPECT_EQ(buf.dword(0), c.total) << "caller's dwTotalSize put back";
        // The header is three DWORDs: total, needed and used size. With only 8 bytes the needed
        // size would fit, yet it is not written either; the check starts at 4 because the caller's
        // own total fills the bytes before it.
        if (c.total >= 12) {
            EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwNeededSize)), kAll);
            EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwUsedSize)), c.used);
        } else {
            EXPECT_TRUE(buf.untouchedFrom(4));
        }
        // When the fixed part does not fit it is left out as a whole, so everything behind the
        // 12-byte header still holds the marker.
        if (!c.copied) {
            EXPECT_TRUE(buf.untouchedFrom(12));
            continue;
        }
        EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwCallID)), 7u);
        EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwCallerIDSize)), c.callerIdSize);
        EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwCallerIDNameSize)), c.callerNameSize);
        EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwUserUserInfoSize)), c.uuiSize);
        if (c.callerIdSize != 0) {
            EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwCallerIDOffset)), kFixed);
            EXPECT_EQ(buf.wideAt(kFixed, 12), std::u16string(u"12345", 6));
        }
        if (c.callerNameSize != 0) {
            EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwCallerIDNameOffset)), kFixed + 12);
            EXPECT_EQ(buf.wideAt(kFixed + 12, 10), std::u16string(u"Anna", 5));
        }
        if (c.uuiSize != 0) {
            EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwUserUserInfoOffset)), kFixed + 22);
            // Comparing 4 bytes includes the terminator of the raw part.
            EXPECT_EQ(std::memcmp(buf.bytes.data() + kFixed + 22, "uui", 4), 0);
        }
    }
}

TEST(TapiStruct, OnceAPartDoesNotFitNoLaterPartIsPlaced)
{
    // Room for the short second text but not the long first one: neither is
    // placed, so texts never appear out of order.
    CallerBuffer buf(kFixed + 10);
    const LINECALLINFO t = infoTemplate();
    TapiStruct fill(buf.data(), &t, sizeof t);
    fill.appendText(offsetof(LINECALLINFO, dwCallerIDSize), "0123456789");
    fill.appendText(offsetof(LINECALLINFO, dwCallerIDNameSize), "Bo");
    // The first text needs 11 units or 22 bytes and the second 3 units or 6 bytes. Only 10 bytes
    // are free, but both are still counted, giving 324 + 22 + 6 = 352.
    EXPECT_EQ(fill.neededSize(), kFixed + 22 + 6);
    EXPECT_EQ(fill.usedSize(), kFixed);
    EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwCallerIDNameSize)), 0u);
}

TEST(TapiStruct, OddLengthRawPartMakesTheNextOffsetOdd)
{
    CallerBuffer buf(500);
    const LINECALLINFO t = infoTemplate();
    TapiStruct fill(buf.data(), &t, sizeof t);
    fill.appendAnsi(offsetof(LINECALLINFO, dwUserUserInfoSize), "ab");  // 3 bytes
    fill.appendText(offsetof(LINECALLINFO, dwChargingInfoSize), "x");
    // No padding is inserted: the raw part covers bytes 324 to 326 and the text starts at 327.
    // Whoever reads such a text must not assume that it is aligned for 16-bit units.
    EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwChargingInfoOffset)), kFixed + 3);
    EXPECT_EQ(buf.wideAt(kFixed + 3, 4), std::u16string(u"x", 2));
    EXPECT_EQ(fill.usedSize(), kFixed + 3 + 4);
}

TEST(TapiStruct, EmptyTextsAddNothing)
{
    CallerBuffer buf(500);
    const LINECALLINFO t = infoTemplate();
    TapiStruct fill(buf.data(), &t, sizeof t);
    fill.appendText(offsetof(LINECALLINFO, dwCallerIDSize), "");
    // A null text is treated like an empty one: not even a terminator is placed or counted.
    fill.appendText(offsetof(LINECALLINFO, dwCallerIDNameSize), nullptr);
    fill.appendAnsi(offsetof(LINECALLINFO, dwUserUserInfoSize), "");
    EXPECT_EQ(fill.neededSize(), kFixed);
    EXPECT_EQ(fill.usedSize(), kFixed);
}

TEST(TapiStruct, TextLongerThanItsLimitAddsNothing)
{
    CallerBuffer buf(1000);
    const LINECALLINFO t = infoTemplate();
    TapiStruct fill(buf.data(), &t, sizeof t);
    const std::string eighty(80, 'x');  // 81 units with the terminator
    fill.appendText(offsetof(LINECALLINFO, dwCallerIDSize), eighty.c_str(), 80);
    // The limit includes the terminator. Skipping one character leaves 79 and the terminator,
    // exactly 80 units or 160 bytes, while the full string needs 81 and is dropped whole instead
    // of being cut.
    fill.appendText(offsetof(LINECALLINFO, dwCallerIDNameSize), eighty.c_str() + 1, 80);
    EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwCallerIDSize)), 0u);
    EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwCallerIDNameSize)), 160u);
}

// A limit that leaves no room, not even for the terminator: no text fits, and
// a text longer than the conversion buffer must not be read from it either.
TEST(TapiStruct, TextLimitWithoutRoomAddsNothing)
{
    CallerBuffer buf(2000);
    const LINECALLINFO t = infoTemplate();
    TapiStruct fill(buf.data(), &t, sizeof t);
    const std::string longText(TapiStruct::kMaxTextUnits + 100, 'x');
    for (int limit : {0, -1}) {
        fill.appendText(offsetof(LINECALLINFO, dwCallerIDSize), "12345", limit);
        fill.appendText(offsetof(LINECALLINFO, dwCallerIDNameSize), longText.c_str(), limit);
    }
    // A text refused for its limit does not raise the needed size, unlike one that merely finds no
    // room in the buffer; a larger buffer would not help it.
    EXPECT_EQ(fill.neededSize(), kFixed);
    EXPECT_EQ(fill.usedSize(), kFixed);
    EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwCallerIDSize)), 0u);
    EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwCallerIDNameSize)), 0u);
}

TEST(TapiStruct, KeptFieldsKeepTheCallersValues)
{
    // The caller's values must be in place before the TapiStruct is constructed, since the
    // constructor already copies the template over the buffer.
    CallerBuffer buf(kFixed);
    buf.setDword(offsetof(LINECALLINFO, hLine), 0xABCD);
    buf.setDword(offsetof(LINECALLINFO, dwNumOwners), 3);
    const LINECALLINFO t = infoTemplate();
    // The template holds 0x1111 and 0 in the two kept fields, so copying either would show. The
    // call ID is not in the list and must come from the template.
    TapiStruct fill(buf.data(), &t, sizeof t,
                    {offsetof(LINECALLINFO, hLine), offsetof(LINECALLINFO, dwNumOwners)});
    EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, hLine)), 0xABCDu);
    EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwNumOwners)), 3u);
    EXPECT_EQ(buf.dword(offsetof(LINECALLINFO, dwCallID)), 7u);
}

TEST(TapiStruct, WithoutTemplateTheFixedPartIsCleared)
{
    CallerBuffer buf(40);
    // The 24 bytes of VARSTRING must be cleared explicitly here, otherwise fields that no append
    // sets would keep the marker. The 4-byte block then lands at offset 24 and the used size
    // becomes 28.
    TapiStruct fill(buf.data(), nullptr, sizeof(VARSTRING));
    const DWORD id = 0x01020304;
    fill.appendBlock(offsetof(VARSTRING, dwStringSize), &id, sizeof id);
    EXPECT_EQ(buf.dword(offsetof(VARSTRING, dwStringFormat)), 0u);
    EXPECT_EQ(buf.dword(offsetof(VARSTRING, dwStringSize)), 4u);
    EXPECT_EQ(buf.dword(offsetof(VARSTRING, dwStringOffset)), 24u);
    EXPECT_EQ(buf.dword(24), id);
    EXPECT_EQ(fill.usedSize(), 28u);
    EXPECT_TRUE(buf.untouchedFrom(40));
}

}  // namespace
