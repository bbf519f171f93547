// Opening and closing the line, its capabilities and status, the device IDs
// of other classes, and the settings for its messages and media modes.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/line/line_test_support.h"

using namespace linetest;

namespace {

// The recorder is one object shared by the whole test program, so records left by an earlier test
// stay visible until a test resets or takes them.
TapiRecorder& tapi()
{
    return TapiRecorder::instance();
}

// Room for a structure and a tail of bytes after it.
template <class Struct>
struct Buffer {
    // The 64 spare bytes and the 0xEE fill make an overrun visible: with a total size of 100 the
    // vector holds 164 bytes, and byte 100 must still read 0xEE after the call.
    explicit Buffer(DWORD totalSize)
        : bytes(totalSize + 64, 0xEE)
    {
        // The total size is the first DWORD of the TAPI structures used here. Copying it in as
        // bytes also works where the buffer is smaller than the structure itself.
        std::memcpy(bytes.data(), &totalSize, sizeof totalSize);
    }
    // With a total size below the structure's own size, read just the leading size fields through
    // this pointer. Later fields may lie past the end of the vector.
    Struct* get() { return reinterpret_cast<Struct*>(bytes.data()); }
    // Offset and size are in bytes, as TAPI reports them, and the size must be even. The
    // terminator is part of the result, so the expected text needs a trailing null as well: 10
    // bytes at the name's offset give "Desk" plus one null unit.
    std::u16string textAt(DWORD offset, DWORD size) const
    {
        std::u16string text(size / 2, u'\0');
        std::memcpy(text.data(), bytes.data() + offset, size);
        return text;
    }
    std::vector<unsigned char> bytes;
};

// Handles no open gave: far above the values the handle source reaches in a
// test program.
const HDRVLINE kForeignLine = reinterpret_cast<HDRVLINE>(0xFFFF0009);
// It has the same value as the foreign line handle and is used where a call handle is expected, to
// show that the call is looked up and not just tested for null.
const HDRVCALL kForeignCall = reinterpret_cast<HDRVCALL>(0xFFFF0009);

// Text size in a TAPI structure: UTF-16 with terminator.
DWORD wideSize(const char* text)
{
    // This counts one UTF-16 unit per char and so holds for ASCII text alone. "Desk" gives 2 * 4 +
    // 2 = 10 bytes.
    return static_cast<DWORD>(2 * std::strlen(text) + 2);
}

}  // namespace

// -------------------------------------------------------------- open, close

TEST(LineOpen, PortHeldElsewhereLeavesTheLineClosed)
{
    // This test builds its line by hand instead of through OpenLine, so it clears the shared
    // recorder itself.
    TapiRecorder::instance().reset();
    auto* link = new FakeLink;
    AtPhoneLine line(link, &TapiRecorder::completion);
    // A zero result makes the connection refuse to open. The failure comes before the telephone is
    // addressed, which is why the link's list of operations must stay empty.
    link->fakeConnection().openResult = 0;
    HDRVLINE hdLine{};
    EXPECT_EQ(line.TSPI_lineOpen(0, HTAPILINE{}, &hdLine, TspLine::kTspiVersion,
                                 &TapiRecorder::lineEvent),
              LINEERR_ALLOCATED);
    // A failed open must leave neither a handle nor a count behind, or a later close would be
    // accepted for a line that never opened.
    EXPECT_EQ(line.driverHandle(), HDRVLINE{});
    EXPECT_EQ(line.numOpens(), 0u);
    EXPECT_TRUE(link->operations().empty());
}

// Here the port opens and the telephone's own "open" fails afterwards. The line has to undo the
// first step, so one open is matched by one close, and the telephone error comes back as a line
// error.
TEST(LineOpen, SilentTelephoneClosesTheConnectionAgain)
{
    auto* link = new FakeLink;
    AtPhoneLine line(link, &TapiRecorder::completion);
    link->setResult("open", PHONEERR_OPERATIONFAILED);
    HDRVLINE hdLine{};
    EXPECT_EQ(line.TSPI_lineOpen(0, HTAPILINE{}, &hdLine, TspLine::kTspiVersion,
                                 &TapiRecorder::lineEvent),
              LINEERR_OPERATIONFAILED);
    EXPECT_EQ(link->fakeConnection().opens, 1);
    EXPECT_EQ(link->fakeConnection().closes, 1);
    EXPECT_EQ(line.driverHandle(), HDRVLINE{});
}

// Each of the two calls has one wrong argument: first the version with the right device 4, then
// device 3 with the right version. The different error codes tell which check refused, and the
// connection is untouched after both.
TEST(LineOpen, VersionAndDeviceAreChecked)
{
    auto* link = new FakeLink;
    AtPhoneLine line(link, &TapiRecorder::completion);
    line.setDeviceID(4);
    HDRVLINE hdLine{};
    EXPECT_EQ(line.TSPI_lineOpen(4, HTAPILINE{}, &hdLine, 0x00010004, &TapiRecorder::lineEvent),
              LINEERR_INCOMPATIBLEAPIVERSION);
    EXPECT_EQ(line.TSPI_lineOpen(3, HTAPILINE{}, &hdLine, TspLine::kTspiVersion,
                                 &TapiRecorder::lineEvent),
              LINEERR_OPERATIONFAILED);
    EXPECT_EQ(link->fakeConnection().opens, 0);
}

// The handle written to the caller and the one the line keeps must be equal, because later
// requests are matched against it. A close with a foreign handle is refused and leaves the count
// at 1, so the proper close that follows still succeeds.
TEST(LineOpen, DriverHandleIsTheOpensAndCloseCountsDown)
{
    OpenLine open;
    EXPECT_NE(open.hdLine(), HDRVLINE{});
    EXPECT_EQ(open.line().driverHandle(), open.hdLine());
    EXPECT_EQ(open.line().numOpens(), 1u);
    EXPECT_EQ(open.line().TSPI_lineClose(kForeignLine), LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(open.line().TSPI_lineClose(open.hdLine()), 0);
    EXPECT_EQ(open.line().numOpens(), 0u);
    // The operations are compared as a whole list, so a second "close" sent to the telephone would
    // fail the test too.
    EXPECT_EQ(open.link().operations(), (std::vector<std::string>{"open", "close"}));
    EXPECT_EQ(open.link().fakeConnection().closes, 1);
    // The handle stays recorded, but a closed line is not closed again.
    EXPECT_EQ(open.line().driverHandle(), open.hdLine());
    EXPECT_EQ(open.line().TSPI_lineClose(open.hdLine()), LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(open.link().fakeConnection().closes, 1);
}

// Each open of an idle line gets a handle of its own, kept while further
// opens are counted; once the last close returned, the old handle names no
// line any more, also not the same line opened again.
TEST(LineOpen, ReopenedLineGetsANewHandleAndTheOldOneIsRefused)
{
    OpenLine open;
    const HDRVLINE first = open.hdLine();
    HDRVLINE again{};
    // OpenLine already holds one open, so this one raises the count to 2 and returns the same
    // handle. Two closes are then needed before the line is idle.
    ASSERT_EQ(open.line().TSPI_lineOpen(0, reinterpret_cast<HTAPILINE>(0x4001), &again,
                                        TspLine::kTspiVersion, &TapiRecorder::lineEvent),
              0);
    EXPECT_EQ(again, first);
    ASSERT_EQ(open.line().TSPI_lineClose(first), 0);
    ASSERT_EQ(open.line().TSPI_lineClose(first), 0);

    // This open starts from a count of 0, the case in which a new handle is made. Comparing it
    // with the first handle proves that the old value was not handed out again.
    HDRVLINE second{};
    ASSERT_EQ(open.line().TSPI_lineOpen(0, reinterpret_cast<HTAPILINE>(0x4002), &second,
                                        TspLine::kTspiVersion, &TapiRecorder::lineEvent),
              0);
    EXPECT_NE(second, HDRVLINE{});
    EXPECT_NE(second, first);
    EXPECT_EQ(open.line().driverHandle(), second);

    LINEDEVSTATUS status{};
    status.dwTotalSize = sizeof status;
    DWORD addresses = 0;
    // The line is open again at this point, so these refusals come from the handle's value and not
    // from the line being closed.
    EXPECT_EQ(open.line().TSPI_lineGetLineDevStatus(first, &status), LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(open.line().TSPI_lineGetNumAddressIDs(first, &addresses), LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(open.line().TSPI_lineClose(first), LINEERR_INVALLINEHANDLE);
    // The refused close must not have lowered the count. Otherwise the holder of the new handle
    // would find the line closed under it.
    EXPECT_EQ(open.line().numOpens(), 1u);
    EXPECT_EQ(open.line().TSPI_lineGetLineDevStatus(second, &status), 0);
    EXPECT_EQ(open.line().TSPI_lineClose(second), 0);
}

// Shutting down ends the open without a close from TAPI. The second call finds nothing open and
// must do nothing, so the connection still counts one close.
TEST(LineOpen, ShutdownClosesWhatTapiLeftOpen)
{
    OpenLine open;
    open.line().shutdownLink();
    EXPECT_EQ(open.line().numOpens(), 0u);
    EXPECT_EQ(open.link().fakeConnection().closes, 1);
    open.line().shutdownLink();
    EXPECT_EQ(open.link().fakeConnection().closes, 1);
}

TEST(LineOpen, LineDestroyedWhileOpenClosesItsLinkFirst)
{
    // The flag lives outside the inner block because the hook writes to it while the line is being
    // destroyed at the end of that block.
    bool closed = false;
    {
        auto* link = new FakeLink;
        link->onOperation("close", [&] { closed = true; });
        AtPhoneLine line(link, &TapiRecorder::completion);
        link->setLine(&line);
        HDRVLINE hdLine{};
        ASSERT_EQ(line.TSPI_lineOpen(0, HTAPILINE{}, &hdLine, TspLine::kTspiVersion,
                                     &TapiRecorder::lineEvent),
                  0);
    }
    EXPECT_TRUE(closed);
}

// One row of the table: the version the telephone reports, and whether the line must withdraw
// conference transfer because of it.
struct VersionCase {
    const char* version;
    bool conferenceTaken;
};

// The parameter reaches the line through OpenLine's constructor, so the rule is applied while the
// line opens.
class LinePhoneVersionRule : public ::testing::TestWithParam<VersionCase> {};

// Losing conference has two visible effects that must go together: the mode is missing from the
// address capabilities, and TAPI gets one address state message so that it reads them again. Other
// versions keep both modes and send nothing.
TEST_P(LinePhoneVersionRule, OnlyVersionsBetweenThreeAndThreeFiveLoseConference)
{
    OpenLine open(GetParam().version);
    // The messages are taken before the capabilities are asked for, so they come from the open
    // alone.
    const auto records = tapi().take();
    LINEADDRESSCAPS caps{};
    caps.dwTotalSize = sizeof caps;
    ASSERT_EQ(open.line().TSPI_lineGetAddressCaps(0, 0, TspLine::kTspiVersion, 0, &caps), 0);
    if (GetParam().conferenceTaken) {
        EXPECT_EQ(caps.dwTransferModes, DWORD(LINETRANSFERMODE_TRANSFER));
        EXPECT_EQ(describe(records), "ADDRESSSTATE(0,0x100)");
    } else {
        EXPECT_EQ(caps.dwTransferModes,
                  DWORD(LINETRANSFERMODE_TRANSFER | LINETRANSFERMODE_CONFERENCE));
        EXPECT_TRUE(records.empty());
    }
}

// Both bounds are excluded, and the rows agree with comparing the versions as text. "3.05" and
// "3.0a" sort after "3.0" and before "3.5", while "3.51" sorts after "3.5". Read as a number,
// "3.0a" would fall on the lower bound and keep conference.
INSTANTIATE_TEST_SUITE_P(Versions, LinePhoneVersionRule,
                         ::testing::Values(VersionCase{"3.2", true}, VersionCase{"3.05", true},
                                           VersionCase{"3.0a", true}, VersionCase{"3.0", false},
                                           VersionCase{"3.5", false}, VersionCase{"3.51", false},
                                           VersionCase{"4.0", false}, VersionCase{"", false}));

// The longest name accepted has 79 characters. One of 80 is dropped whole and not cut short, so
// "Reception" must still be there after it.
TEST(LineIdentity, OverlongNameKeepsThePreviousOne)
{
    OpenLine open;
    open.line().setName("Reception");
    open.line().setName(std::string(80, 'x').c_str());
    EXPECT_STREQ(open.line().lineName(), "Reception");
    open.line().setName(std::string(79, 'y').c_str());
    EXPECT_EQ(std::string(open.line().lineName()), std::string(79, 'y'));
}

// ------------------------------------------------------------- capabilities

TEST(LineDevCaps, TextsAreAppendedWhileTheyFit)
{
    OpenLine open;
    open.line().setName("Desk");
    // This must equal the provider's own text, since the expected sizes below are computed from
    // it. Its 38 characters give P = 78, and "Desk" gives N = 10.
    const char* info = "ZervalisK2i Telephony Service Provider";
    const DWORD P = wideSize(info);
    const DWORD N = wideSize("Desk");

    // 252 bytes hold just the fixed part. The call succeeds without the texts and reports 252 + 78
    // + 10 = 340 as needed, from which a caller can size its next buffer.
    Buffer<LINEDEVCAPS> exact(252);
    ASSERT_EQ(open.line().TSPI_lineGetDevCaps(0, TspLine::kTspiVersion, 0, exact.get()), 0);
    EXPECT_EQ(exact.get()->dwTotalSize, 252u);
    EXPECT_EQ(exact.get()->dwUsedSize, 252u);
    EXPECT_EQ(exact.get()->dwNeededSize, 252 + P + N);
    EXPECT_EQ(exact.get()->dwProviderInfoSize, 0u);
    EXPECT_EQ(exact.get()->dwLineStates, 0x802u);
    EXPECT_EQ(exact.get()->dwDevCapFlags, DWORD(LINEDEVCAPFLAGS_CLOSEDROP));
    EXPECT_EQ(exact.get()->dwAnswerMode, DWORD(LINEANSWERMODE_DROP));
    EXPECT_EQ(exact.get()->dwGenerateDigitModes, DWORD(LINEDIGITMODE_DTMF));
    EXPECT_EQ(exact.get()->dwNumAddresses, 1u);
    // Byte 252 is the first one past the buffer's stated size, so the fill must have survived
    // there.
    EXPECT_EQ(exact.bytes[252], 0xEE);

    // At 330 bytes the provider info fits to the last byte and nothing is left for the name, whose
    // size therefore stays 0.
    Buffer<LINEDEVCAPS> infoOnly(252 + P);
    ASSERT_EQ(open.line().TSPI_lineGetDevCaps(0, TspLine::kTspiVersion, 0, infoOnly.get()), 0);
    EXPECT_EQ(infoOnly.get()->dwUsedSize, 252 + P);
    EXPECT_EQ(infoOnly.get()->dwProviderInfoOffset, 252u);
    EXPECT_EQ(infoOnly.textAt(252, P),
              std::u16string(u"ZervalisK2i Telephony Service Provider") + u'\0');
    EXPECT_EQ(infoOnly.get()->dwLineNameSize, 0u);

    // Smaller than the fixed part: only the sizes, nothing past the end.
    Buffer<LINEDEVCAPS> small(100);
    ASSERT_EQ(open.line().TSPI_lineGetDevCaps(0, TspLine::kTspiVersion, 0, small.get()), 0);
    EXPECT_EQ(small.get()->dwNeededSize, 252 + P + N);
    // The 12 bytes used are the three leading DWORDs for total, needed and used size. Byte 12 is
    // the first after them and must be untouched.
    EXPECT_EQ(small.get()->dwUsedSize, 12u);
    EXPECT_EQ(small.bytes[12], 0xEE);
    EXPECT_EQ(small.bytes[100], 0xEE);

    // Room for the line name but not for the provider info.
    Buffer<LINEDEVCAPS> nameOnly(252 + N);
    ASSERT_EQ(open.line().TSPI_lineGetDevCaps(0, TspLine::kTspiVersion, 0, nameOnly.get()), 0);
    EXPECT_EQ(nameOnly.get()->dwProviderInfoSize, 0u);
    // Each text is tested for room by itself. The 78 bytes of info do not fit into the 10 left
    // over, so the name moves up to offset 252, where the info would have started.
    EXPECT_EQ(nameOnly.get()->dwLineNameOffset, 252u);
    EXPECT_EQ(nameOnly.get()->dwUsedSize, 252 + N);
    EXPECT_EQ(nameOnly.get()->dwNeededSize, 252 + P + N);
    EXPECT_EQ(nameOnly.bytes[252 + N], 0xEE);

    // With 400 bytes both texts fit, info first: the name starts at 252 + 78 = 330, and 340 bytes
    // are used although more were offered.
    Buffer<LINEDEVCAPS> all(400);
    ASSERT_EQ(open.line().TSPI_lineGetDevCaps(0, TspLine::kTspiVersion, 0, all.get()), 0);
    EXPECT_EQ(all.get()->dwUsedSize, 252 + P + N);
    EXPECT_EQ(all.get()->dwLineNameOffset, 252 + P);
    EXPECT_EQ(all.textAt(252 + P, N), std::u16string(u"Desk") + u'\0');

    EXPECT_EQ(open.line().TSPI_lineGetDevCaps(0, 0x00010003, 0, all.get()),
              LINEERR_INCOMPATIBLEAPIVERSION);
    EXPECT_EQ(open.line().TSPI_lineGetDevCaps(1, TspLine::kTspiVersion, 0, all.get()),
              LINEERR_OPERATIONFAILED);
}

// Three calls are brought into three different states, so each counter must show exactly 1. A call
// counted under two states, or under the wrong one, changes at least one of them.
TEST(LineDevStatus, CountsTheCallsByState)
{
    OpenLine open;
    open.connectedIncomingCall(1);
    open.connectedIncomingCall(2);
    open.send(2, PhoneEventKind::OnHold);
    open.connectedIncomingCall(3);
    open.send(3, PhoneEventKind::OnHoldPendTransfer);
    Buffer<LINEDEVSTATUS> status(88);
    ASSERT_EQ(open.line().TSPI_lineGetLineDevStatus(open.hdLine(), status.get()), 0);
    EXPECT_EQ(status.get()->dwNumActiveCalls, 1u);
    EXPECT_EQ(status.get()->dwNumOnHoldCalls, 1u);
    EXPECT_EQ(status.get()->dwNumOnHoldPendCalls, 1u);
    EXPECT_EQ(status.get()->dwNumOpens, 1u);
    EXPECT_EQ(status.get()->dwDevStatusFlags, 0x5u);
    EXPECT_EQ(status.get()->dwNeededSize, 88u);
    EXPECT_EQ(open.line().TSPI_lineGetLineDevStatus(open.hdLine(), nullptr),
              LINEERR_OPERATIONFAILED);
    EXPECT_EQ(open.line().TSPI_lineGetLineDevStatus(kForeignLine, status.get()),
              LINEERR_INVALLINEHANDLE);
    // A buffer of 40 bytes is no error. The caller gets the 88 bytes it needs, and nothing is
    // written past byte 39.
    Buffer<LINEDEVSTATUS> small(40);
    ASSERT_EQ(open.line().TSPI_lineGetLineDevStatus(open.hdLine(), small.get()), 0);
    EXPECT_EQ(small.get()->dwNeededSize, 88u);
    EXPECT_EQ(small.bytes[40], 0xEE);
}

// The ID starts at 7 so that the expected 0 proves it was written. The refusals then separate an
// unknown number, an unsupported mode with a valid number, and a missing number.
TEST(LineAddresses, FoundByTheTelephoneNumber)
{
    OpenLine open;
    DWORD addressID = 7;
    const auto own = wide(L"100");
    const auto other = wide(L"101");
    EXPECT_EQ(open.line().TSPI_lineGetAddressID(open.hdLine(), &addressID,
                                                LINEADDRESSMODE_DIALABLEADDR, own.c_str(), 0),
              0);
    EXPECT_EQ(addressID, 0u);
    EXPECT_EQ(open.line().TSPI_lineGetAddressID(open.hdLine(), &addressID,
                                                LINEADDRESSMODE_DIALABLEADDR, other.c_str(), 0),
              LINEERR_INVALADDRESS);
    EXPECT_EQ(open.line().TSPI_lineGetAddressID(open.hdLine(), &addressID,
                                                LINEADDRESSMODE_ADDRESSID, own.c_str(), 0),
              LINEERR_INVALADDRESSMODE);
    EXPECT_EQ(open.line().TSPI_lineGetAddressID(open.hdLine(), &addressID,
                                                LINEADDRESSMODE_DIALABLEADDR, nullptr, 0),
              LINEERR_INVALADDRESS);

    DWORD count = 0;
    EXPECT_EQ(open.line().TSPI_lineGetNumAddressIDs(open.hdLine(), &count), 0);
    EXPECT_EQ(count, 1u);
    LINEADDRESSSTATUS status{};
    status.dwTotalSize = sizeof status;
    // The line has one address, with ID 0, so 1 is the first ID out of range for status and
    // capabilities alike.
    EXPECT_EQ(open.line().TSPI_lineGetAddressStatus(open.hdLine(), 1, &status),
              LINEERR_INVALADDRESSID);
    LINEADDRESSCAPS caps{};
    caps.dwTotalSize = sizeof caps;
    EXPECT_EQ(open.line().TSPI_lineGetAddressCaps(0, 1, TspLine::kTspiVersion, 0, &caps),
              LINEERR_INVALADDRESSID);
}

// ------------------------------------------------------------- device IDs

TEST(LineGetID, TapiLineAndCommClasses)
{
    OpenLine open;
    open.line().setDeviceID(0);
    const auto tapiLine = wide(L"tapi/line");
    const auto comm = wide(L"comm");
    const auto wave = wide(L"wave/in");

    // The fixed part of VARSTRING takes 24 bytes and the device ID 4, so 27 is one byte short. The
    // call still returns 0, reports 28 as needed and leaves byte 24 alone.
    Buffer<VARSTRING> small(27);
    ASSERT_EQ(open.line().TSPI_lineGetID(open.hdLine(), 0, HDRVCALL{}, LINECALLSELECT_LINE,
                                         small.get(), tapiLine.c_str(), nullptr),
              0);
    EXPECT_EQ(small.get()->dwNeededSize, 28u);
    EXPECT_EQ(small.get()->dwUsedSize, 12u);
    EXPECT_EQ(small.bytes[24], 0xEE);

    Buffer<VARSTRING> id(28);
    ASSERT_EQ(open.line().TSPI_lineGetID(open.hdLine(), 0, HDRVCALL{}, LINECALLSELECT_LINE,
                                         id.get(), tapiLine.c_str(), nullptr),
              0);
    EXPECT_EQ(id.get()->dwUsedSize, 28u);
    EXPECT_EQ(id.get()->dwStringFormat, DWORD(STRINGFORMAT_BINARY));
    EXPECT_EQ(id.get()->dwStringOffset, 24u);
    EXPECT_EQ(id.get()->dwStringSize, 4u);

    Buffer<VARSTRING> port(64);
    ASSERT_EQ(open.line().TSPI_lineGetID(open.hdLine(), 0, HDRVCALL{}, LINECALLSELECT_LINE,
                                         port.get(), comm.c_str(), nullptr),
              0);
    // The port name is single-byte text with its terminator: 24 + 5 = 29 bytes for "COM1".
    EXPECT_EQ(port.get()->dwNeededSize, 29u);
    EXPECT_EQ(port.get()->dwStringFormat, DWORD(STRINGFORMAT_ASCII));
    EXPECT_STREQ(reinterpret_cast<const char*>(port.bytes.data() + 24), "COM1");

    EXPECT_EQ(open.line().TSPI_lineGetID(open.hdLine(), 0, HDRVCALL{}, LINECALLSELECT_LINE,
                                         port.get(), wave.c_str(), nullptr),
              LINEERR_NODEVICE);
    EXPECT_EQ(open.line().TSPI_lineGetID(open.hdLine(), 0, HDRVCALL{}, LINECALLSELECT_ADDRESS,
                                         port.get(), tapiLine.c_str(), nullptr),
              LINEERR_NODEVICE);
    EXPECT_EQ(open.line().TSPI_lineGetID(kForeignLine, 0, HDRVCALL{}, LINECALLSELECT_LINE,
                                         port.get(), comm.c_str(), nullptr),
              LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(open.line().TSPI_lineGetID(open.hdLine(), 0, kForeignCall, LINECALLSELECT_CALL,
                                         port.get(), comm.c_str(), nullptr),
              LINEERR_INVALCALLHANDLE);
    // Even a valid call gets no device. The error differs from the one for the foreign call above,
    // which shows that the handle is checked before the selection is refused.
    const HDRVCALL call = open.connectedIncomingCall(1);
    EXPECT_EQ(open.line().TSPI_lineGetID(open.hdLine(), 0, call, LINECALLSELECT_CALL, port.get(),
                                         comm.c_str(), nullptr),
              LINEERR_NODEVICE);
}

// -------------------------------------------------- messages, media modes

TEST(LineSettings, StatusMessageLimits)
{
    OpenLine open;
    // The limits are tested one bit apart: 0x01FFFFFF passes for line states and 0x02000000 does
    // not, and likewise 0x1FF and 0x200 for address states.
    EXPECT_EQ(open.line().TSPI_lineSetStatusMessages(open.hdLine(), 0x02000000, 0),
              LINEERR_INVALLINESTATE);
    EXPECT_EQ(open.line().TSPI_lineSetStatusMessages(open.hdLine(), 0, 0x200),
              LINEERR_INVALADDRESSSTATE);
    EXPECT_EQ(open.line().TSPI_lineSetStatusMessages(open.hdLine(), 0x01FFFFFF, 0x1FF), 0);
    LINEADDRESSCAPS caps{};
    caps.dwTotalSize = sizeof caps;
    ASSERT_EQ(open.line().TSPI_lineGetAddressCaps(0, 0, TspLine::kTspiVersion, 0, &caps), 0);
    EXPECT_EQ(caps.dwAddressStates, 0x1FFu);
}

// The order of the calls matters, since the last one is judged with the mode set just before it in
// force.
TEST(LineSettings, MediaDetectionFollowsThePreviousSetting)
{
    OpenLine open;
    const HDRVLINE h = open.hdLine();
    EXPECT_EQ(open.line().TSPI_lineSetDefaultMediaDetection(h, 0), LINEERR_INVALMEDIAMODE);
    EXPECT_EQ(open.line().TSPI_lineConditionalMediaDetection(
                  h, LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_UNKNOWN, nullptr),
              LINEERR_INVALMEDIAMODE);
    LINECALLPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwBearerMode = LINEBEARERMODE_VOICE;
    params.dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    params.dwCallParamFlags = LINECALLPARAMFLAGS_IDLE;
    EXPECT_EQ(
        open.line().TSPI_lineConditionalMediaDetection(h, LINEMEDIAMODE_INTERACTIVEVOICE, &params),
        0);
    // Nothing but the flag changes between the two calls, so the refusal comes from asking for a
    // secure call. It is reported as a failed operation and not as a wrong media mode.
    params.dwCallParamFlags = LINECALLPARAMFLAGS_SECURE;
    EXPECT_EQ(
        open.line().TSPI_lineConditionalMediaDetection(h, LINEMEDIAMODE_INTERACTIVEVOICE, &params),
        LINEERR_OPERATIONFAILED);

    EXPECT_EQ(open.line().TSPI_lineSetDefaultMediaDetection(h, LINEMEDIAMODE_UNKNOWN), 0);
    EXPECT_EQ(open.line().TSPI_lineSetDefaultMediaDetection(h, LINEMEDIAMODE_INTERACTIVEVOICE),
              LINEERR_INVALMEDIAMODE);
}

TEST(LineSettings, ExtensionIDIsZero)
{
    OpenLine open;
    // The fields start out non-zero, and their OR is 0 only if all four were cleared.
    LINEEXTENSIONID id{1, 2, 3, 4};
    EXPECT_EQ(open.line().TSPI_lineGetExtensionID(0, TspLine::kTspiVersion, &id), 0);
    EXPECT_EQ(id.dwExtensionID0 | id.dwExtensionID1 | id.dwExtensionID2 | id.dwExtensionID3, 0u);
    EXPECT_EQ(open.line().TSPI_lineGetExtensionID(0, 0x00010004, &id), LINEERR_OPERATIONFAILED);
}
