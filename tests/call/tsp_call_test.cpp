// The call's queries fill the caller's LINECALLSTATUS / LINECALLINFO the way
// TAPI expects: fixed part only when it fits, the caller's own fields kept,
// texts appended in order while they fit, dwNeededSize counting all of them,
// nothing written past dwTotalSize. Also the call parameters and the rule
// that a text field takes at most 79 characters.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "call/at_phone_call.h"
#include "call/call_params.h"

namespace {

// A caller's buffer of `total` bytes with a guard area behind it; bytes the
// provider must not touch are filled with a pattern.
class CallerBuffer {
public:
    // Allocates the stated size plus 64 guard bytes, so a total of 324 gives 388 bytes, and fills
    // them with the pattern. A query that writes past the size it was told about then lands in
    // memory the test owns and can inspect.
    explicit CallerBuffer(DWORD total)
        : total_(total),
          bytes_(total + kGuard, kPattern)
    {
        // dwTotalSize is the first field of both structures, so this sets it the way a caller
        // would before the query. The other bytes keep the pattern, the remaining header fields
        // included.
        std::memcpy(bytes_.data(), &total, sizeof total);
    }

    // Views the buffer in place, without a copy. T may be larger than `total`: the small-buffer
    // tests pass a 100 byte buffer as a 324 byte LINECALLINFO, and those tests read the results
    // through dword() instead.
    template <class T>
    T* as()
    {
        return reinterpret_cast<T*>(bytes_.data());
    }

    // Copies with memcpy because the bytes are stored as unsigned char and an offset need not be
    // aligned. The offset is not checked; it has to leave four bytes inside the buffer.
    DWORD dword(std::size_t offset) const
    {
        DWORD v;
        std::memcpy(&v, bytes_.data() + offset, sizeof v);
        return v;
    }
    void setDword(std::size_t offset, DWORD v)
    {
        std::memcpy(bytes_.data() + offset, &v, sizeof v);
    }

    // `bytes` counts the terminator and has to be even: the string gets bytes / 2 units while
    // memcpy copies the full number of bytes. 12 bytes give the 6 units of "12345" and its NUL.
    std::u16string wide(std::size_t offset, std::size_t bytes) const
    {
        std::u16string s(bytes / 2, u'\0');
        std::memcpy(s.data(), bytes_.data() + offset, bytes);
        return s;
    }
    // Built from a pointer and a count, so NUL bytes stay in the result and a comparison covers
    // the terminator too.
    std::string ansi(std::size_t offset, std::size_t bytes) const
    {
        return std::string(reinterpret_cast<const char*>(bytes_.data()) + offset, bytes);
    }

    // Tells whether the pattern is intact from `offset` to the end of the guard area. An offset at
    // or past the end gives true, and a stray write of the pattern byte itself would go unnoticed.
    bool untouchedFrom(std::size_t offset) const
    {
        // Runs to bytes_.size(), not to the stated total, so the guard area is part of the check.
        for (std::size_t i = offset; i < bytes_.size(); ++i)
            if (bytes_[i] != kPattern)
                return false;
        return true;
    }

private:
    static constexpr std::size_t kGuard = 64;
    // Not zero, so a query that clears memory it was not given shows up as well.
    static constexpr unsigned char kPattern = 0xA5;
    DWORD total_;
    std::vector<unsigned char> bytes_;
};

// Byte offset of a LINECALLINFO field, for dword() and setDword(). It lets a test put fields in a
// table and loop over them.
#define INFO_AT(field) offsetof(LINECALLINFO, field)

// With no text set, needed and used size both equal the fixed part of 324 bytes, although the
// caller offers 2000. The unary plus passes gtest a plain value instead of a reference to the
// structure's member.
TEST(CallQueries, NewCallReportsItsInitialState)
{
    AtPhoneCall call(7);
    CallerBuffer buf(2000);
    ASSERT_EQ(call.TSPI_lineGetCallInfo(call.hdCall(), buf.as<LINECALLINFO>()), 0);
    const LINECALLINFO& info = *buf.as<LINECALLINFO>();
    EXPECT_EQ(+info.dwTotalSize, 2000u);
    EXPECT_EQ(+info.dwNeededSize, 324u);
    EXPECT_EQ(+info.dwUsedSize, 324u);
    EXPECT_EQ(+info.dwCallID, 7u);
    EXPECT_EQ(+info.dwBearerMode, 0x1u);
    EXPECT_EQ(+info.dwRate, 3100u);
    EXPECT_EQ(+info.dwMediaMode, 0x4u);
    EXPECT_EQ(+info.dwCallParamFlags, 0x2u);
    EXPECT_EQ(+info.dwCallStates, 0xFFFFu);
    EXPECT_EQ(+info.dwOrigin, 0x20u);
    EXPECT_EQ(+info.dwReason, 0x800u);
    // The five party groups start with the same flag value. The offset is printed on failure,
    // since the loop has no field name to show.
    for (std::size_t flags :
         {INFO_AT(dwCallerIDFlags), INFO_AT(dwCalledIDFlags), INFO_AT(dwConnectedIDFlags),
          INFO_AT(dwRedirectionIDFlags), INFO_AT(dwRedirectingIDFlags)})
        EXPECT_EQ(buf.dword(flags), 0x20u) << flags;
    EXPECT_EQ(+info.dwCallerIDSize, 0u);
    // A large dwTotalSize is no licence to clear the rest: the 1676 bytes behind the fixed part
    // have to stay as the caller left them.
    EXPECT_TRUE(buf.untouchedFrom(324));

    // 56 bytes is exactly the fixed part of LINECALLSTATUS, so this also covers the limit at which
    // the structure just fits.
    CallerBuffer status(56);
    ASSERT_EQ(call.TSPI_lineGetCallStatus(call.hdCall(), status.as<LINECALLSTATUS>()), 0);
    EXPECT_EQ(status.dword(offsetof(LINECALLSTATUS, dwCallState)), 0x1u);
    EXPECT_EQ(status.dword(offsetof(LINECALLSTATUS, dwCallFeatures)), 0x060200FDu);
    EXPECT_EQ(status.dword(offsetof(LINECALLSTATUS, dwNeededSize)), 56u);
    EXPECT_EQ(status.dword(offsetof(LINECALLSTATUS, dwUsedSize)), 56u);
}

// Texts go in order while they fit; once one does not, no later one is placed.
TEST(CallQueries, TextsAppendedInOrderWhileTheyFit)
{
    // Sizes include the terminator, and each text starts where the one before it ends: 324 + 12 =
    // 336 for the name, 336 + 10 = 346 for the charging text, 346 + 2 = 348 as the full size.
    AtPhoneCall call(1);
    call.texts().setCallerID("12345");     // 12 bytes as UTF-16
    call.texts().setCallerIDName("Anna");  // 10
    call.texts().setChargingInfo("9");     // 2, as it stands

    // One buffer size and what the query has to leave in it. A text that is not placed is expected
    // with size 0 and offset 0, so the caller is not pointed at bytes that were not written.
    struct Case {
        DWORD total;
        DWORD used;
        DWORD callerIDSize, callerIDOffset;
        DWORD nameSize, nameOffset;
        DWORD chargingSize, chargingOffset;
    };
    // With 339 bytes, 3 are left after the caller ID ends at 336. The name needs 10 and is
    // dropped; the charging text needs 2 and would fit, but is left out because an earlier text
    // was. With 330 bytes, 6 are left after the fixed part, too few for the 12 of the caller ID.
    const Case cases[] = {
        {2000, 348, 12, 324, 10, 336, 2, 346},
        {348, 348, 12, 324, 10, 336, 2, 346},  // exactly enough
        {347, 346, 12, 324, 10, 336, 0, 0},    // one byte short of the last
        {339, 336, 12, 324, 0, 0, 0, 0},  // the name does not fit; the 2 bytes behind it are not used
        {330, 324, 0, 0, 0, 0, 0, 0},     // fixed part only
        {324, 324, 0, 0, 0, 0, 0, 0},
    };
    // A fresh buffer for each case restores the pattern, while the call stays the same, so the
    // cases also show that a short buffer does not cost the call its texts.
    for (const Case& c : cases) {
        CallerBuffer buf(c.total);
        ASSERT_EQ(call.TSPI_lineGetCallInfo(call.hdCall(), buf.as<LINECALLINFO>()), 0);
        EXPECT_EQ(buf.dword(INFO_AT(dwTotalSize)), c.total);
        // The needed size is 348 in each case, whatever was placed: it tells the caller how large
        // a buffer to bring next time.
        EXPECT_EQ(buf.dword(INFO_AT(dwNeededSize)), 348u) << c.total;
        EXPECT_EQ(buf.dword(INFO_AT(dwUsedSize)), c.used) << c.total;
        EXPECT_EQ(buf.dword(INFO_AT(dwCallerIDSize)), c.callerIDSize) << c.total;
        EXPECT_EQ(buf.dword(INFO_AT(dwCallerIDOffset)), c.callerIDOffset) << c.total;
        EXPECT_EQ(buf.dword(INFO_AT(dwCallerIDNameSize)), c.nameSize) << c.total;
        EXPECT_EQ(buf.dword(INFO_AT(dwCallerIDNameOffset)), c.nameOffset) << c.total;
        EXPECT_EQ(buf.dword(INFO_AT(dwChargingInfoSize)), c.chargingSize) << c.total;
        EXPECT_EQ(buf.dword(INFO_AT(dwChargingInfoOffset)), c.chargingOffset) << c.total;
        // Checked from the used size, not from the total, so a text that was only partly copied
        // before being given up would fail here.
        EXPECT_TRUE(buf.untouchedFrom(c.used)) << c.total;
        // The explicit length of 6 keeps the NUL in the expected string; without it the literal
        // would end at the first NUL and the terminator would go unchecked.
        if (c.callerIDSize != 0) {
            EXPECT_EQ(buf.wide(324, 12), std::u16string(u"12345\0", 6));
        }
        if (c.nameSize != 0) {
            EXPECT_EQ(buf.wide(336, 10), std::u16string(u"Anna\0", 5));
        }
        if (c.chargingSize != 0) {
            EXPECT_EQ(buf.ansi(346, 2), std::string("9\0", 2));
        }
    }
}

// Texts are packed without padding: 324 + 4 = 328, 328 + 14 = 342, 342 + 3 = 345 and 345 + 5 =
// 350. The party texts are widened to UTF-16, the two after them are copied byte for byte, which
// is why an odd offset is acceptable there.
TEST(CallQueries, AnsiTextsFollowPartyTextsAtUnalignedOffsets)
{
    AtPhoneCall call(1);
    call.texts().setCallerID("5");                   // 4 bytes at 324
    call.texts().setRedirectingIDName("M\xFCller");  // u-umlaut in Windows-1252; 14 bytes at 328
    call.texts().setUserUserInfo("hi");              // 3 bytes at 342, as it stands
    call.texts().setChargingInfo("0,12");            // 5 bytes at 345: an odd offset

    CallerBuffer buf(400);
    ASSERT_EQ(call.TSPI_lineGetCallInfo(call.hdCall(), buf.as<LINECALLINFO>()), 0);
    EXPECT_EQ(buf.dword(INFO_AT(dwCallerIDSize)), 4u);
    EXPECT_EQ(buf.dword(INFO_AT(dwCallerIDOffset)), 324u);
    EXPECT_EQ(buf.dword(INFO_AT(dwRedirectingIDNameSize)), 14u);
    EXPECT_EQ(buf.dword(INFO_AT(dwRedirectingIDNameOffset)), 328u);
    // The single byte FC has to become the one unit U+00FC, giving 6 letters and a NUL, 7 units in
    // 14 bytes. Widening it as UTF-8 would not give this result.
    EXPECT_EQ(buf.wide(328, 14), std::u16string(u"M\u00FCller\0", 7));
    EXPECT_EQ(buf.dword(INFO_AT(dwUserUserInfoSize)), 3u);
    EXPECT_EQ(buf.dword(INFO_AT(dwUserUserInfoOffset)), 342u);
    EXPECT_EQ(buf.ansi(342, 3), std::string("hi\0", 3));
    EXPECT_EQ(buf.dword(INFO_AT(dwChargingInfoSize)), 5u);
    EXPECT_EQ(buf.dword(INFO_AT(dwChargingInfoOffset)), 345u);
    EXPECT_EQ(buf.dword(INFO_AT(dwUsedSize)), 350u);
    EXPECT_EQ(buf.dword(INFO_AT(dwNeededSize)), 350u);
}

// The query fills a structure that already holds values belonging to the caller, so it must write
// around them instead of copying its whole template over the buffer.
TEST(CallQueries, CallersOwnFieldsComeBackUnchanged)
{
    AtPhoneCall call(2);
    // The call has a line handle of its own, different from the one put in the buffer below. The
    // buffer's value is the one that has to survive.
    call.setHLine(0x1111);
    // Includes the size and offset pairs of four texts that this query does not supply. Zeroing
    // them along with the pairs it does supply would lose what the caller put there.
    const std::size_t kept[] = {INFO_AT(hLine),
                                INFO_AT(dwMonitorDigitModes),
                                INFO_AT(dwMonitorMediaModes),
                                INFO_AT(dwNumOwners),
                                INFO_AT(dwNumMonitors),
                                INFO_AT(dwAppNameSize),
                                INFO_AT(dwAppNameOffset),
                                INFO_AT(dwDisplayableAddressSize),
                                INFO_AT(dwDisplayableAddressOffset),
                                INFO_AT(dwCalledPartySize),
                                INFO_AT(dwCalledPartyOffset),
                                INFO_AT(dwCommentSize),
                                INFO_AT(dwCommentOffset)};
    CallerBuffer buf(600);
    // Each field gets its own value, 0x70000001 up to 0x7000000D for the 13 fields, so that two
    // fields swapped with each other are noticed and not just a field that was cleared.
    DWORD value = 0x70000001;
    for (std::size_t offset : kept)
        buf.setDword(offset, value++);
    buf.setDword(INFO_AT(dwCallID), 0x12345678);  // not the caller's: overwritten

    ASSERT_EQ(call.TSPI_lineGetCallInfo(call.hdCall(), buf.as<LINECALLINFO>()), 0);
    // Restarts the sequence; walking `kept` in the same order pairs each field with the value it
    // was given.
    value = 0x70000001;
    for (std::size_t offset : kept)
        EXPECT_EQ(buf.dword(offset), value++) << offset;
    EXPECT_EQ(buf.dword(INFO_AT(dwCallID)), 2u);

    CallerBuffer status(100);
    status.setDword(offsetof(LINECALLSTATUS, dwCallPrivilege), 0x4);
    status.setDword(offsetof(LINECALLSTATUS, dwCallFeatures2), 0x77);
    ASSERT_EQ(call.TSPI_lineGetCallStatus(call.hdCall(), status.as<LINECALLSTATUS>()), 0);
    // Of the two seeded fields the privilege is the caller's and is kept, while dwCallFeatures2 is
    // the call's and is overwritten with 0, so that leftover memory is not taken for features.
    EXPECT_EQ(status.dword(offsetof(LINECALLSTATUS, dwCallPrivilege)), 0x4u);
    EXPECT_EQ(status.dword(offsetof(LINECALLSTATUS, dwCallFeatures2)), 0u);
    EXPECT_EQ(status.dword(offsetof(LINECALLSTATUS, dwTotalSize)), 100u);
}

// When even the fixed part does not fit, the query still succeeds and reports the size it needs,
// so the caller can come back with a larger buffer.
TEST(CallQueries, StructureSmallerThanTheFixedPartGetsOnlyItsHeader)
{
    AtPhoneCall call(2);
    call.texts().setCallerID("12345");
    CallerBuffer info(100);
    ASSERT_EQ(call.TSPI_lineGetCallInfo(call.hdCall(), info.as<LINECALLINFO>()), 0);
    // 324 for the fixed part plus 12 for "12345" as UTF-16: texts count towards the needed size
    // even when nothing can be placed.
    EXPECT_EQ(info.dword(INFO_AT(dwNeededSize)), 336u);
    EXPECT_LE(info.dword(INFO_AT(dwUsedSize)), 100u);
    // The header is the three DWORDs dwTotalSize, dwNeededSize and dwUsedSize, bytes 0 to 11. From
    // byte 12 on the buffer stays as it was.
    EXPECT_TRUE(info.untouchedFrom(12));

    CallerBuffer status(40);
    ASSERT_EQ(call.TSPI_lineGetCallStatus(call.hdCall(), status.as<LINECALLSTATUS>()), 0);
    EXPECT_EQ(status.dword(offsetof(LINECALLSTATUS, dwNeededSize)), 56u);
    EXPECT_TRUE(status.untouchedFrom(12));
}

// Each query checks the handle against the call it is made on. The codes differ: the two structure
// queries answer a foreign handle with LINEERR_INVALCALLHANDLE, the address query with
// LINEERR_OPERATIONFAILED.
TEST(CallQueries, RefuseMissingStructuresAndOtherCallsHandles)
{
    AtPhoneCall call(1), other(2);
    call.setAddressID(0);
    // Both buffers are large enough for their fixed part, so a refusal cannot come from the size.
    CallerBuffer info(400), status(56);
    // 99 is neither of the address IDs used here, 0 and 3, so any write by a refused query would
    // show.
    DWORD addressID = 99;

    EXPECT_EQ(call.TSPI_lineGetCallInfo(call.hdCall(), nullptr), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(call.TSPI_lineGetCallInfo(other.hdCall(), info.as<LINECALLINFO>()),
              LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(call.TSPI_lineGetCallStatus(call.hdCall(), nullptr), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(call.TSPI_lineGetCallStatus(other.hdCall(), status.as<LINECALLSTATUS>()),
              LINEERR_INVALCALLHANDLE);
    // From byte 4 on, not 12: a refused query leaves the needed and used sizes alone too, and just
    // the dwTotalSize set by the buffer's constructor remains.
    EXPECT_TRUE(info.untouchedFrom(4));
    EXPECT_TRUE(status.untouchedFrom(4));

    EXPECT_EQ(call.TSPI_lineGetCallAddressID(other.hdCall(), &addressID), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(call.TSPI_lineGetCallAddressID(call.hdCall(), nullptr), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(addressID, 99u);
    call.setAddressID(3);
    EXPECT_EQ(call.TSPI_lineGetCallAddressID(call.hdCall(), &addressID), 0);
    EXPECT_EQ(addressID, 3u);
}

// Handles have to pass through the call at full pointer width; storing one in a DWORD would lose
// its upper half in a 64-bit build.
TEST(CallQueries, HandlesArePointerSized)
{
    AtPhoneCall call(0);
    static_assert(sizeof(HDRVCALL) == sizeof(void*) && sizeof(HTAPICALL) == sizeof(void*));
    // Even the call created with number 0 has a handle that differs from the null handle.
    EXPECT_NE(call.hdCall(), HDRVCALL{});
    // All bits set, so a handle cut to 32 bits on the way in or out would no longer compare equal
    // in a 64-bit build.
    const auto driverHandle = reinterpret_cast<HDRVCALL>(static_cast<std::uintptr_t>(~0ull));
    call.setHdCall(driverHandle);
    EXPECT_EQ(call.hdCall(), driverHandle);
    const auto tapiHandle = reinterpret_cast<HTAPICALL>(static_cast<std::uintptr_t>(~0ull));
    call.setHtCall(tapiHandle);
    EXPECT_EQ(call.htCall(), tapiHandle);
}

// A reference set later replaces the number given to the constructor, and it reaches the template
// from which dwCallID is reported.
TEST(CallReference, IsAlsoTheCallID)
{
    AtPhoneCall call(4);
    call.setCallReference(12);
    EXPECT_EQ(call.callReference(), 12u);
    EXPECT_EQ(call.infoTemplate().dwCallID, 12u);
}

// Null parameters are accepted and mean the defaults. They also put dwAddressID back to 0 although
// 2 was set before, unlike a parameter structure, which leaves the address alone.
TEST(CallParams, DefaultsWithoutParameters)
{
    AtPhoneCall call(0);
    call.setAddressID(2);
    EXPECT_EQ(call.applyCallParams(nullptr), 0);
    const LINECALLINFO& info = call.infoTemplate();
    EXPECT_EQ(+info.dwBearerMode, 0x1u);
    EXPECT_EQ(+info.dwRate, 3100u);
    EXPECT_EQ(+info.dwMediaMode, 0x4u);
    EXPECT_EQ(+info.dwCallParamFlags, 0x2u);
    EXPECT_EQ(+info.dwAddressID, 0u);
    EXPECT_EQ(+info.DialParams.dwDialPause, 2000u);
    EXPECT_EQ(+info.DialParams.dwDialSpeed, 95u);
    EXPECT_EQ(+info.DialParams.dwDigitDuration, 95u);
    EXPECT_EQ(+info.DialParams.dwWaitForDialtone, 60000u);
}

// The values given differ from the defaults, so a field that is taken and one that is ignored can
// be told apart in the template.
TEST(CallParams, TakesBearerRateMediaAndDialParametersOnly)
{
    AtPhoneCall call(0);
    call.setAddressID(2);
    LINECALLPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwBearerMode = LINEBEARERMODE_SPEECH;
    // With a range of 1200 to 2400 the call takes the upper end, 2400.
    params.dwMinRate = 1200;
    params.dwMaxRate = 2400;
    params.dwMediaMode = LINEMEDIAMODE_DATAMODEM;
    params.dwCallParamFlags = LINECALLPARAMFLAGS_SECURE;
    params.dwAddressID = 5;
    params.DialParams = LINEDIALPARAMS{100, 60, 70, 5000};
    // The offset points about 1 GB past the structure, so following it would read memory that does
    // not belong to the parameters. The call has to succeed without looking at it.
    params.dwDisplayableAddressSize = 1000;  // a text the call does not keep
    params.dwDisplayableAddressOffset = 1u << 30;

    EXPECT_EQ(call.applyCallParams(&params), 0);
    const LINECALLINFO& info = call.infoTemplate();
    EXPECT_EQ(info.dwBearerMode, LINEBEARERMODE_SPEECH);
    EXPECT_EQ(+info.dwRate, 2400u);
    EXPECT_EQ(info.dwMediaMode, LINEMEDIAMODE_DATAMODEM);
    // The flag given above is ignored and the default 0x2 stays; likewise address 5 is ignored and
    // the 2 set on the call stays.
    EXPECT_EQ(+info.dwCallParamFlags, 0x2u);
    EXPECT_EQ(+info.dwAddressID, 2u);
    EXPECT_EQ(+info.DialParams.dwDialPause, 100u);
    EXPECT_EQ(+info.DialParams.dwDialSpeed, 60u);
    EXPECT_EQ(+info.DialParams.dwDigitDuration, 70u);
    EXPECT_EQ(+info.DialParams.dwWaitForDialtone, 5000u);
}

// A text that is too long is refused as a whole, not cut, and the previous text stays. The caller
// learns of it from the return value.
TEST(TextFields, TakeAtMost79Characters)
{
    const std::string t79(79, 'x'), t80(80, 'y');
    AnsiText text;
    EXPECT_TRUE(text.set("old"));
    EXPECT_TRUE(text.set(t79.c_str()));
    EXPECT_EQ(text.view(), t79);
    EXPECT_FALSE(text.set(t80.c_str()));
    EXPECT_EQ(text.view(), t79);
    // The same limit holds when the length is known beforehand instead of being found by looking
    // for a terminator.
    EXPECT_FALSE(text.set(std::string_view(t80)));
    // The cast gives the null pointer the type of a C string. Null is refused like a text that is
    // too long and does not clear the field.
    EXPECT_FALSE(text.set(static_cast<const char*>(nullptr)));
    EXPECT_EQ(text.view(), t79);

    // 80 bytes without a terminator: refused without reading past them.
    const std::vector<char> unterminated(80, 'z');
    // 80 characters without a NUL already exceed the limit, so the search for the end can stop
    // there.
    EXPECT_FALSE(text.set(unterminated.data()));

    // Every text field of a call follows the rule.
    AtPhoneCall call(0);
    // Runs over the item values from 0 to the count, so the enumeration has to stay without gaps.
    // The last check in the loop shows that the refused text did not replace the accepted one.
    for (std::size_t i = 0; i < kCallTextItemCount; ++i) {
        const auto item = static_cast<CallTextItem>(i);
        EXPECT_TRUE(call.texts().setText(item, t79.c_str())) << i;
        EXPECT_FALSE(call.texts().setText(item, t80.c_str())) << i;
        EXPECT_EQ(call.texts().text(item).view(), t79) << i;
    }
}

}  // namespace
