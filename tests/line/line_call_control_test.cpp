// The line's call-control requests: the checks and their codes, what a
// request records before the link sends, and how it completes.
#include <cctype>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "call/at_phone_call.h"
#include "tests/line/line_test_support.h"

using namespace linetest;
using Kind = PhoneEventKind;

namespace {

// The recorder is one shared instance, so it keeps what earlier steps caused. A test that wants to
// judge a single request calls take() first to throw away the events of its own preparation.
TapiRecorder& tapi()
{
    return TapiRecorder::instance();
}

// A line with one call in each of the states the checks tell apart.
struct Calls {
    // Each Calls opens a line of its own, so a request that spoils a call cannot influence the
    // next case of the table.
    OpenLine open;
    HDRVCALL offered, connected, disconnected, idle;

    // Brings four calls, references 1 to 4, into their states by playing the telephone's events in
    // order. A call becomes idle only by the second of two events: call 3 gets the disconnect
    // alone and stays disconnected, while call 4 gets the disconnect and then Idle.
    Calls()
    {
        open.send(1, Kind::Offering);
        offered = open.announcedCall(1);
        connected = open.connectedIncomingCall(2);
        disconnected = open.connectedIncomingCall(3);
        open.send(3, Kind::DisconnectedNormal);
        idle = open.connectedIncomingCall(4);
        open.send(4, Kind::DisconnectedNormal);
        open.send(4, Kind::Idle);
        // Discards what the preparation reported to TAPI. Without this the check that a refused
        // request reports nothing would find the events of these four calls.
        tapi().take();
    }
    TspLine& line() { return open.line(); }
};

// The smallest parameters the line accepts. The address mode has to be set, because a structure
// with mode 0 is refused with LINEERR_INVALADDRESSMODE; the bearer mode may stay 0, which the line
// completes to voice. The address ID stays 0, the line's first address.
LINECALLPARAMS voiceParams()
{
    LINECALLPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwAddressMode = LINEADDRESSMODE_ADDRESSID;
    return params;
}

// A handle no line gave: far above the values the handle source reaches in a
// test program.
const HDRVCALL kUnknownCall = reinterpret_cast<HDRVCALL>(0xFFFF1234);

// One row of the table of refusals: the request to make, the code it must return, and whether the
// link sees it before it is refused.
struct ErrorCase {
    const char* what;
    // The request receives the calls as an argument because the table is built before any Calls
    // exists. Handles must therefore be read inside the function and cannot be stored in the row.
    std::function<LONG(Calls&)> request;
    LONG expected;
    bool reachesLink;  // the link refuses; everything else is refused by the line
};

class LineCallControlErrors : public ::testing::TestWithParam<ErrorCase> {};

// Makes a call with request ID 9, the ID every asynchronous request of the table uses, so that one
// look at the completions of 9 covers all rows. The new call's handle is dropped, since the rows
// expect no call to come about.
LONG makeCallTo(Calls& c, const wchar_t* destination, LINECALLPARAMS* params = nullptr)
{
    HDRVCALL hdCall{};
    const auto text = wide(destination);
    return c.line().TSPI_lineMakeCall(9, c.open.hdLine(), reinterpret_cast<HTAPICALL>(0x5009),
                                      &hdCall, text.c_str(), 0, params);
}

// Starts from acceptable parameters and lets the case spoil them, so that the returned code can be
// put down to the fields the case changed.
LONG makeCallWith(Calls& c, const std::function<void(LINECALLPARAMS&)>& change)
{
    LINECALLPARAMS params = voiceParams();
    change(params);
    return makeCallTo(c, L"123", &params);
}

// With null digits the line is given a null pointer, not an empty text, which is what the
// LINEERR_INVALPOINTER case needs. The conversion runs before that choice, so wide() must accept
// null too.
LONG dialOn(Calls& c, HDRVCALL call, const wchar_t* digits)
{
    const auto text = wide(digits);
    return c.line().TSPI_lineDial(9, call, digits ? text.c_str() : nullptr, 0);
}

// One character more than the longest destination that is accepted: 127 digits reach the link in
// LongestDestinationReachesTheLink, 128 are refused.
const std::wstring kOverlong(128, L'1');

// Several rows fix the order of the checks as well as their codes. The first special character
// decides: "12?3$" gives the prompt code, "12$3?" the billing code. When dialling, the text is
// checked before the state: on the same disconnected call "1$" gives LINEERR_DIALBILLING and "1"
// gives LINEERR_INVALCALLSTATE. A row that breaks two rules at once will fail if these checks are
// reordered.
const ErrorCase kErrorCases[] = {
    {"make call on another line handle",
     [](Calls& c) {
         HDRVCALL h{};
         return c.line().TSPI_lineMakeCall(9, reinterpret_cast<HDRVLINE>(0xFFFF0077), HTAPICALL{},
                                           &h, nullptr, 0, nullptr);
     },
     LINEERR_INVALLINEHANDLE, false},
    {"make call ending in semicolon", [](Calls& c) { return makeCallTo(c, L"123;"); },
     LINEERR_INVALADDRESS, false},
    {"make call with prompt", [](Calls& c) { return makeCallTo(c, L"12?3$"); }, LINEERR_DIALPROMPT,
     false},
    {"make call with billing", [](Calls& c) { return makeCallTo(c, L"12$3?"); },
     LINEERR_DIALBILLING, false},
    // Full-width $ ; ? are not the telephone's $ ; ?, and the code page has
    // no byte for them: refused, never dialled as a look-alike or as '?'.
    {"make call with full-width dollar", [](Calls& c) { return makeCallTo(c, L"12\uFF0434"); },
     LINEERR_INVALADDRESS, false},
    {"make call with full-width question mark", [](Calls& c) { return makeCallTo(c, L"12\uFF1F"); },
     LINEERR_INVALADDRESS, false},
    {"make call to 128 digits", [](Calls& c) { return makeCallTo(c, kOverlong.c_str()); },
     LINEERR_INVALADDRESS, false},
    {"make call for data",
     [](Calls& c) {
         return makeCallWith(c, [](auto& p) { p.dwBearerMode = LINEBEARERMODE_DATA; });
     },
     LINEERR_INVALBEARERMODE, false},
    {"make call above the line's rate",
     [](Calls& c) { return makeCallWith(c, [](auto& p) { p.dwMinRate = 9600; }); },
     LINEERR_INVALRATE, false},
    {"make call with maximum below minimum rate",
     [](Calls& c) {
         // Minimum 2000 and maximum 1000 both lie below the line's rate of 3100, so only their
         // order is wrong. Address mode 0 would be refused as well; that the rate's code is
         // expected shows that the rates are checked before the address mode.
         return makeCallWith(c, [](auto& p) {
             p.dwBearerMode = LINEBEARERMODE_DATA | LINEBEARERMODE_VOICE;
             p.dwMinRate = 2000;
             p.dwMaxRate = 1000;
             p.dwAddressMode = 0;
         });
     },
     LINEERR_INVALRATE, false},
    {"make call for a data modem",
     [](Calls& c) {
         return makeCallWith(c, [](auto& p) { p.dwMediaMode = LINEMEDIAMODE_DATAMODEM; });
     },
     LINEERR_INVALMEDIAMODE, false},
    {"make call with address mode 0",
     [](Calls& c) { return makeCallWith(c, [](auto& p) { p.dwAddressMode = 0; }); },
     LINEERR_INVALADDRESSMODE, false},
    {"make call on address 5",
     [](Calls& c) { return makeCallWith(c, [](auto& p) { p.dwAddressID = 5; }); },
     LINEERR_INVALADDRESSID, false},
    {"dial an unknown call", [](Calls& c) { return dialOn(c, kUnknownCall, L"1"); },
     LINEERR_INVALCALLHANDLE, false},
    {"dial without digits", [](Calls& c) { return dialOn(c, c.disconnected, nullptr); },
     LINEERR_INVALPOINTER, false},
    {"dial billing on a disconnected call",
     [](Calls& c) { return dialOn(c, c.disconnected, L"1$"); }, LINEERR_DIALBILLING, false},
    {"dial a disconnected call", [](Calls& c) { return dialOn(c, c.disconnected, L"1"); },
     LINEERR_INVALCALLSTATE, false},
    {"dial an idle call", [](Calls& c) { return dialOn(c, c.idle, L"1"); }, LINEERR_INVALCALLSTATE,
     false},
    {"dial 128 digits", [](Calls& c) { return dialOn(c, c.connected, kOverlong.c_str()); },
     LINEERR_INVALADDRESS, false},
    {"redirect with prompt",
     [](Calls& c) {
         // The call is offered, so its state would allow the redirection and only the text is at
         // fault. Unlike a make call, a redirection answers the question mark with
         // LINEERR_INVALADDRESS and not with LINEERR_DIALPROMPT.
         const auto d = wide(L"2?");
         return c.line().TSPI_lineRedirect(9, c.offered, d.c_str(), 0);
     },
     LINEERR_INVALADDRESS, false},
    {"redirect a connected call",
     [](Calls& c) {
         const auto d = wide(L"2");
         return c.line().TSPI_lineRedirect(9, c.connected, d.c_str(), 0);
     },
     LINEERR_INVALCALLSTATE, false},
    {"answer a connected call",
     [](Calls& c) { return c.line().TSPI_lineAnswer(9, c.connected, nullptr, 0); },
     LINEERR_INVALCALLSTATE, false},
    {"accept an offered call",
     [](Calls& c) { return c.line().TSPI_lineAccept(9, c.offered, nullptr, 0); },
     LINEERR_OPERATIONUNAVAIL, true},
    {"hold an offered call", [](Calls& c) { return c.line().TSPI_lineHold(9, c.offered); },
     LINEERR_INVALCALLSTATE, false},
    {"hold a connected call", [](Calls& c) { return c.line().TSPI_lineHold(9, c.connected); },
     LINEERR_OPERATIONUNAVAIL, true},
    {"unhold a connected call", [](Calls& c) { return c.line().TSPI_lineUnhold(9, c.connected); },
     LINEERR_INVALCALLSTATE, false},
    {"swap with an unknown held call",
     [](Calls& c) { return c.line().TSPI_lineSwapHold(9, c.connected, kUnknownCall); },
     LINEERR_INVALCALLHANDLE, false},
    {"swap with a call not on hold",
     [](Calls& c) { return c.line().TSPI_lineSwapHold(9, c.connected, c.offered); },
     LINEERR_INVALCALLSTATE, false},
    {"set up a transfer of an offered call",
     [](Calls& c) {
         HDRVCALL h{};
         return c.line().TSPI_lineSetupTransfer(9, c.offered, HTAPICALL{}, &h, nullptr);
     },
     LINEERR_INVALCALLSTATE, false},
    {"complete a transfer of a call not on hold",
     [](Calls& c) {
         // The connected call is passed as both the held and the consultation call, and the state
         // check refuses it because it is not on hold.
         HDRVCALL h{};
         return c.line().TSPI_lineCompleteTransfer(9, c.connected, c.connected, HTAPICALL{}, &h,
                                                   LINETRANSFERMODE_TRANSFER);
     },
     LINEERR_INVALCALLSTATE, false},
    {"add an offered call to a conference",
     [](Calls& c) { return c.line().TSPI_lineAddToConference(9, c.connected, c.offered); },
     LINEERR_INVALCALLSTATE, false},
    {"drop an idle call", [](Calls& c) { return c.line().TSPI_lineDrop(9, c.idle, nullptr, 0); },
     LINEERR_INVALCALLSTATE, false},
    {"drop an unknown call",
     [](Calls& c) { return c.line().TSPI_lineDrop(9, kUnknownCall, nullptr, 0); },
     LINEERR_INVALCALLHANDLE, false},
    {"media mode 0", [](Calls& c) { return c.line().TSPI_lineSetMediaMode(c.connected, 0); },
     LINEERR_INVALMEDIAMODE, false},
    {"app specific of an unknown call",
     [](Calls& c) { return c.line().TSPI_lineSetAppSpecific(kUnknownCall, 1); },
     LINEERR_INVALCALLHANDLE, false},
    {"close an unknown call", [](Calls& c) { return c.line().TSPI_lineCloseCall(kUnknownCall); },
     LINEERR_INVALCALLHANDLE, false},
};

// Asks the line for its status as TAPI would, instead of looking into its list of calls. The check
// inside is an EXPECT because a fatal ASSERT can only stand in a function that returns void.
DWORD activeCalls(Calls& c)
{
    LINEDEVSTATUS status{};
    status.dwTotalSize = sizeof status;
    EXPECT_EQ(c.line().TSPI_lineGetLineDevStatus(c.open.hdLine(), &status), 0);
    return status.dwNumActiveCalls;
}

}  // namespace

// Takes the counts before the request and compares them after it. The link counts a request even
// when it refuses it, so a row with reachesLink set must add exactly one operation and every other
// row none.
TEST_P(LineCallControlErrors, RefusedWithItsCodeAndNothingChanges)
{
    Calls c;
    const auto linkBefore = c.open.link().operations().size();
    // Catches a refused make call that leaves a half-made call on the line, which the return code
    // alone would not show.
    const DWORD callsBefore = activeCalls(c);
    EXPECT_EQ(GetParam().request(c), GetParam().expected);
    EXPECT_EQ(c.open.link().operations().size(), linkBefore + (GetParam().reachesLink ? 1 : 0));
    EXPECT_TRUE(tapi().take().empty());
    EXPECT_EQ(activeCalls(c), callsBefore);
    // Nothing waits: closing each call completes no request.
    for (HDRVCALL call : {c.offered, c.connected, c.disconnected, c.idle})
        EXPECT_EQ(c.line().TSPI_lineCloseCall(call), 0);
    // Closing a call fails a request that still waits on it, as
    // PendingMakeCallFailsAndTheCallIsDropped shows. A refused request that was recorded by
    // mistake would therefore show up here as a completion of 9, and this check has to follow the
    // closing.
    EXPECT_TRUE(tapi().completionsOf(9).empty());
}

// Builds each test's name from the row's description, since GoogleTest allows only letters, digits
// and underscores there. "make call above the line's rate" becomes
// "make_call_above_the_line_s_rate". Names must be unique, so two descriptions must differ in more
// than punctuation.
INSTANTIATE_TEST_SUITE_P(Checks, LineCallControlErrors, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// ---------------------------------------------------------------- make call

TEST(LineMakeCall, WithoutDestinationTheLinkGetsTheEmptyText)
{
    OpenLine open;
    HDRVCALL hdCall{};
    // An accepted asynchronous request returns its own request ID, here 2; errors are negative.
    // The result itself comes later as a completion with the same ID.
    ASSERT_EQ(
        open.line().TSPI_lineMakeCall(2, open.hdLine(), HTAPICALL{}, &hdCall, nullptr, 0, nullptr),
        2);
    EXPECT_EQ(open.link().operations().back(), "makeCall");
    // Without call parameters the line fills in its own: voice, a rate of 3100, a pause of 2000 ms
    // and a wait of 60000 ms for the dial tone. The state stays unknown until the telephone
    // reports something about the call.
    const LINECALLINFO info = open.callInfo(hdCall);
    EXPECT_EQ(info.dwBearerMode, DWORD(LINEBEARERMODE_VOICE));
    EXPECT_EQ(info.dwRate, 3100u);
    EXPECT_EQ(info.DialParams.dwDialPause, 2000u);
    EXPECT_EQ(info.DialParams.dwWaitForDialtone, 60000u);
    EXPECT_EQ(open.callState(hdCall), DWORD(LINECALLSTATE_UNKNOWN));
}

TEST(LineMakeCall, LongestDestinationReachesTheLink)
{
    OpenLine open;
    const std::wstring digits(127, L'7');
    open.makeCall(5, digits.c_str());
    EXPECT_EQ(open.link().operations().back(), "makeCall " + std::string(127, '7'));
}

// Follows each field through completion and limiting: bearer mode 0 becomes voice, the maximum
// rate falls from 64000 to 3100, dial speed rises from 10 to 50, the pause falls from 300000 to
// 255000, and a digit duration of 0 becomes 95.
TEST(LineMakeCall, CallParametersAreCompletedAndLimited)
{
    OpenLine open;
    LINECALLPARAMS params = voiceParams();
    params.dwBearerMode = 0;
    params.dwMaxRate = 64000;
    params.DialParams.dwDialSpeed = 10;
    params.DialParams.dwDialPause = 300000;
    HDRVCALL hdCall{};
    const auto digits = wide(L"0815");
    ASSERT_EQ(open.line().TSPI_lineMakeCall(3, open.hdLine(), HTAPICALL{}, &hdCall, digits.c_str(),
                                            49, &params),
              3);
    // The caller's structure now holds what the call was made with.
    EXPECT_EQ(params.dwBearerMode, DWORD(LINEBEARERMODE_VOICE));
    EXPECT_EQ(params.dwMaxRate, 3100u);
    EXPECT_EQ(params.DialParams.dwDialSpeed, 50u);
    EXPECT_EQ(params.DialParams.dwDigitDuration, 95u);
    EXPECT_EQ(params.DialParams.dwDialPause, 255000u);
    // The call's own record must agree with the structure handed back, so the limited values and
    // not the requested ones are what applications see.
    const LINECALLINFO info = open.callInfo(hdCall);
    EXPECT_EQ(info.dwRate, 3100u);
    EXPECT_EQ(info.DialParams.dwDialSpeed, 50u);
    EXPECT_EQ(info.dwCountryCode, 49u);
    EXPECT_EQ(open.link().operations().back(), "makeCall 0815");
}

TEST(LineMakeCall, OriginatingAddressChoosesTheAddress)
{
    OpenLine open;
    // The line already has an address with ID 0, so the added one gets ID 1, which the call must
    // end up on.
    ASSERT_EQ(open.line().addAddress("200"), 0);
    // The number lies directly behind the fixed structure, where the offset sizeof(LINECALLPARAMS)
    // points. The total size has to cover the whole block, or the number would count as lying
    // outside it. Three digits are set and the fourth element stays zero as the terminator, which
    // makes the size 8 bytes.
    struct {
        LINECALLPARAMS params;
        char16_t number[4];
    } block{};
    block.params = voiceParams();
    block.params.dwTotalSize = sizeof block;
    block.params.dwAddressMode = LINEADDRESSMODE_DIALABLEADDR;
    block.params.dwOrigAddressOffset = sizeof(LINECALLPARAMS);
    block.params.dwOrigAddressSize = sizeof block.number;
    block.number[0] = u'2';
    block.number[1] = u'0';
    block.number[2] = u'0';
    HDRVCALL hdCall{};
    ASSERT_EQ(open.line().TSPI_lineMakeCall(4, open.hdLine(), HTAPICALL{}, &hdCall, nullptr, 0,
                                            &block.params),
              4);
    // Starts at a value that is no address of this line, so a call that returns 0 without writing
    // the ID is noticed.
    DWORD addressID = 99;
    EXPECT_EQ(open.line().getCallAddressID(hdCall, &addressID), 0);
    EXPECT_EQ(addressID, 1u);

    // An originating address outside the caller's structure is not read.
    block.params.dwOrigAddressOffset = 4000;
    EXPECT_EQ(open.line().TSPI_lineMakeCall(5, open.hdLine(), HTAPICALL{}, &hdCall, nullptr, 0,
                                            &block.params),
              LINEERR_OPERATIONFAILED);
}

TEST(LineMakeCall, LinkFailureLeavesNoCallBehind)
{
    OpenLine open;
    // The link's answer is set before the request, since the line asks the link while the request
    // runs and has to take back the new call at once.
    open.link().setResult("makeCall", PHONEERR_OPERATIONFAILED);
    HDRVCALL hdCall{};
    EXPECT_EQ(
        open.line().TSPI_lineMakeCall(6, open.hdLine(), HTAPICALL{}, &hdCall, nullptr, 0, nullptr),
        LINEERR_OPERATIONFAILED);
    EXPECT_EQ(open.line().findCall(hdCall), nullptr);
    EXPECT_TRUE(tapi().take().empty());
    // Nothing waits any more: the next offered call is a call of its own.
    open.send(0, Kind::Offering);
    EXPECT_NE(open.announcedCall(1), HDRVCALL{});
}

// ------------------------------------------------------------ drop, close

TEST(LineDrop, CompletesBeforeItReturns)
{
    OpenLine open;
    const HDRVCALL call = open.connectedIncomingCall(1);
    // Clears the events of the incoming call, so that the completion is the only thing the next
    // take() can hold.
    tapi().take();
    // The completion is recorded before this returns: TAPI is called back from inside the request,
    // and no answer of the telephone is needed first.
    EXPECT_EQ(open.line().TSPI_lineDrop(31, call, nullptr, 0), 31);
    EXPECT_EQ(describe(tapi().take()), "COMPLETE(31,0x0)");
    EXPECT_EQ(open.link().operations().back(), "drop");
    // No drop waits: the telephone's acknowledgement completes nothing.
    open.send(1, Kind::DropDone);
    EXPECT_TRUE(tapi().take().empty());
}

TEST(LineDrop, CallReleasedByThePhoneIsNotDroppedAgain)
{
    OpenLine open;
    const HDRVCALL call = open.connectedIncomingCall(1);
    // findCall gives the general call type, and the mark for a release by the telephone belongs to
    // AtPhoneCall, hence the cast. With the mark set the drop still succeeds and completes with 0,
    // but nothing is sent to the link.
    dynamic_cast<AtPhoneCall*>(open.line().findCall(call))->setReleasedByPhone(1);
    const auto before = open.link().operations().size();
    EXPECT_EQ(open.line().TSPI_lineDrop(32, call, nullptr, 0), 32);
    EXPECT_EQ(tapi().completionsOf(32), std::vector<LONG>{0});
    EXPECT_EQ(open.link().operations().size(), before);
}

TEST(LineDrop, LinkFailureIsReturnedWithoutCompletion)
{
    OpenLine open;
    const HDRVCALL call = open.connectedIncomingCall(1);
    open.link().setResult("drop", PHONEERR_OPERATIONFAILED);
    // A request gives its result either by a negative return or by a completion. Doing both would
    // report request 33 to TAPI twice.
    EXPECT_EQ(open.line().TSPI_lineDrop(33, call, nullptr, 0), LINEERR_OPERATIONFAILED);
    EXPECT_TRUE(tapi().completionsOf(33).empty());
}

TEST(LineCloseCall, PendingMakeCallFailsAndTheCallIsDropped)
{
    OpenLine open;
    const HDRVCALL hdCall = open.makeCall(41);
    // This event ties the waiting call to reference 0. That is why closing it sends a drop,
    // whereas the call in the next test, which the telephone has not yet named, is closed without
    // one.
    open.send(0, Kind::DialtoneNormal);
    tapi().take();
    EXPECT_EQ(open.line().TSPI_lineCloseCall(hdCall), 0);
    // 0x80000048 is LINEERR_OPERATIONFAILED: the pending make call must be answered before its
    // call disappears, or TAPI would wait for request 41 for good.
    EXPECT_EQ(describe(tapi().take()), "COMPLETE(41,0x80000048)");
    EXPECT_EQ(open.link().operations().back(), "drop");
    EXPECT_EQ(open.line().findCall(hdCall), nullptr);
    EXPECT_EQ(open.line().findCallByRef(0), nullptr);
    // The telephone's late answer finds no call and completes nothing.
    open.send(0, Kind::MakeCallDone);
    EXPECT_TRUE(tapi().take().empty());
}

TEST(LineCloseCall, UnnamedCallDoesNotReleaseTheCallNumberedZero)
{
    OpenLine open;
    const HDRVCALL first = open.connectedIncomingCall(0);
    // The telephone has not named this call, so it has no reference to drop by. Treating the
    // missing reference as 0 would end the first call, which really is number 0.
    const HDRVCALL waiting = open.makeCall(42);
    const auto before = open.link().operations().size();
    EXPECT_EQ(open.line().TSPI_lineCloseCall(waiting), 0);
    EXPECT_EQ(tapi().completionsOf(42), std::vector<LONG>{LINEERR_OPERATIONFAILED});
    EXPECT_EQ(open.link().operations().size(), before);
    // Reference 0 must still lead to the first call, and that call must still be connected, so
    // neither the link nor the line's own lookup was touched.
    EXPECT_EQ(open.line().findCallByRef(0), open.line().findCall(first));
    EXPECT_EQ(open.callState(first), DWORD(LINECALLSTATE_CONNECTED));
}

TEST(LineCloseCall, FailedCallDoesNotReleaseTheCallThatTookItsReference)
{
    // The telephone refuses the make call under reference 2 and then offers
    // a call 2 before TAPI gets round to closing the failed call.
    OpenLine open;
    const HDRVCALL failed = open.makeCall(46);
    open.send(2, Kind::MakeCallFailed);
    open.send(2, Kind::Offering);
    // The 1 is not the telephone's reference, which is 2 for this call.
    const HDRVCALL offered = open.announcedCall(1);
    ASSERT_NE(offered, HDRVCALL{});
    const auto before = open.link().operations().size();
    // The failed call no longer owns reference 2, so a drop is refused instead of being sent for
    // the offered call. Closing still works, because it only has to remove the failed call from
    // the line.
    EXPECT_EQ(open.line().TSPI_lineDrop(47, failed, nullptr, 0), LINEERR_INVALCALLSTATE);
    EXPECT_EQ(open.line().TSPI_lineCloseCall(failed), 0);
    EXPECT_EQ(open.link().operations().size(), before);
    EXPECT_EQ(open.line().findCallByRef(2), open.line().findCall(offered));
    EXPECT_EQ(open.callState(offered), DWORD(LINECALLSTATE_OFFERING));
}

TEST(LineDrop, UnnamedCallCannotBeDroppedWhileCallZeroExists)
{
    OpenLine open;
    open.connectedIncomingCall(0);
    const HDRVCALL waiting = open.makeCall(43);
    const auto before = open.link().operations().size();
    EXPECT_EQ(open.line().TSPI_lineDrop(44, waiting, nullptr, 0), LINEERR_INVALCALLSTATE);
    EXPECT_EQ(open.link().operations().size(), before);
    // Once the telephone names it, it can be dropped.
    open.send(1, Kind::MakeCallDone);
    EXPECT_EQ(open.line().TSPI_lineDrop(45, waiting, nullptr, 0), 45);
    EXPECT_EQ(open.link().operations().back(), "drop");
}

TEST(LineCloseCall, IdleCallIsNotDropped)
{
    OpenLine open;
    const HDRVCALL call = open.connectedIncomingCall(1);
    // Idle means that the telephone has finished with the call, so closing it only clears the
    // line's record and the link's count of operations stays the same.
    open.send(1, Kind::DisconnectedNormal);
    open.send(1, Kind::Idle);
    const auto before = open.link().operations().size();
    EXPECT_EQ(open.line().TSPI_lineCloseCall(call), 0);
    EXPECT_EQ(open.link().operations().size(), before);
}

// ------------------------------------------------ transfer and conference

TEST(LineCompleteTransfer, ConferenceModeMakesTheConferenceCall)
{
    OpenLine open;
    const auto [held, consult] = open.heldAndConsultation();
    HDRVCALL conference{};
    ASSERT_EQ(open.line().TSPI_lineCompleteTransfer(51, held, consult,
                                                    reinterpret_cast<HTAPICALL>(0x5051),
                                                    &conference, LINETRANSFERMODE_CONFERENCE),
              51);
    ASSERT_NE(conference, HDRVCALL{});
    EXPECT_EQ(open.link().operations().back(), "completeTransferAsConference");
    // The telephone names the conference 9 and reports it set up.
    open.send(9, Kind::OnHoldPendConference);
    EXPECT_EQ(open.callID(conference), 9u);
    open.send(1, Kind::CompleteTransferDone);
    EXPECT_EQ(tapi().completionsOf(51), std::vector<LONG>{0});
}

TEST(LineCompleteTransfer, UnknownModeIsRefused)
{
    OpenLine open;
    const auto [held, consult] = open.heldAndConsultation();
    HDRVCALL conference{};
    const auto before = open.link().operations().size();
    // Mode 3 is neither a transfer (1) nor a conference (2). It is refused before the link is
    // asked and before a conference call is made, so the handle keeps its zero.
    EXPECT_EQ(open.line().TSPI_lineCompleteTransfer(52, held, consult, HTAPICALL{}, &conference, 3),
              LINEERR_OPERATIONFAILED);
    EXPECT_EQ(open.link().operations().size(), before);
    EXPECT_EQ(conference, HDRVCALL{});
}

TEST(LineCompleteTransfer, FailedConferenceIsUndone)
{
    OpenLine open;
    const auto [held, consult] = open.heldAndConsultation();
    // Only the conference operation is made to fail, which lets the plain transfer further down
    // succeed on the same two calls.
    open.link().setResult("completeTransferAsConference", PHONEERR_OPERATIONUNAVAIL);
    HDRVCALL conference{};
    EXPECT_EQ(open.line().TSPI_lineCompleteTransfer(53, held, consult, HTAPICALL{}, &conference,
                                                    LINETRANSFERMODE_CONFERENCE),
              LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(open.line().findCall(conference), nullptr);
    // Both calls are free again for a transfer.
    ASSERT_EQ(open.line().TSPI_lineCompleteTransfer(54, held, consult, HTAPICALL{}, &conference,
                                                    LINETRANSFERMODE_TRANSFER),
              54);
    open.send(1, Kind::CompleteTransferDone);
    EXPECT_EQ(tapi().completionsOf(54), std::vector<LONG>{0});
    // Request 53 was already answered by its negative return, so the later success of 54 must not
    // complete it as well.
    EXPECT_TRUE(tapi().completionsOf(53).empty());
}

TEST(LineCompleteTransfer, AnswerJustBeforeTheTimeLimitsFailureCompletesOnce)
{
    // The conference is reported just as the link's time limit gives up.
    OpenLine open;
    const auto [held, consult] = open.heldAndConsultation();
    HDRVCALL conference{};
    EXPECT_EQ(open.line().TSPI_lineCompleteTransfer(55, held, consult, HTAPICALL{}, &conference,
                                                    LINETRANSFERMODE_CONFERENCE),
              55);
    // The first answer uses up the waiting request. The failure that follows finds nothing to
    // complete, so 55 ends with the single result 0.
    open.send(1, Kind::CompleteTransferDone);
    open.send(1, Kind::CompleteTransferFailed);
    EXPECT_EQ(tapi().completionsOf(55), std::vector<LONG>{0});
}

TEST(LineAddToConference, BothCallsWaitForOneAnswer)
{
    OpenLine open;
    const HDRVCALL conference = open.connectedIncomingCall(9);
    open.send(9, Kind::OnHoldPendConference);
    const HDRVCALL consult = open.connectedIncomingCall(2);
    // One request concerns two calls, and the telephone answers for each of them. Request 61 must
    // complete once although two answers arrive.
    ASSERT_EQ(open.line().TSPI_lineAddToConference(61, conference, consult), 61);
    open.send(9, Kind::AddToConferenceDone);
    open.send(2, Kind::AddToConferenceDone);
    EXPECT_EQ(tapi().completionsOf(61), std::vector<LONG>{0});
}

// --------------------------------------------------------- synchronous

TEST(LineCallSettings, AppSpecificSendsOneCallInfo)
{
    OpenLine open;
    const HDRVCALL call = open.connectedIncomingCall(1);
    tapi().take();
    // This request is synchronous: it returns 0 instead of a request ID and no completion follows.
    // What TAPI gets is one call-info message with 0x20, the flag for the application-specific
    // value.
    EXPECT_EQ(open.line().TSPI_lineSetAppSpecific(call, 0xABC), 0);
    const auto records = tapi().take();
    EXPECT_EQ(describe(records), "CALLINFO(0x20)");
    // The message carries the handle TAPI gave for the call, not the provider's own handle that
    // the request was made with.
    EXPECT_EQ(records[0].htCall, TapiRecorder::tapiHandle(1));
    EXPECT_EQ(open.callInfo(call).dwAppSpecific, 0xABCu);
}

TEST(LineCallSettings, MediaModeMustBeOneTheLineKnows)
{
    OpenLine open;
    const HDRVCALL call = open.connectedIncomingCall(1);
    // An unknown media mode is a valid value that the call takes over, while media mode 0 in the
    // table of refusals and the data modem here are turned down.
    EXPECT_EQ(open.line().TSPI_lineSetMediaMode(call, LINEMEDIAMODE_UNKNOWN), 0);
    EXPECT_EQ(open.callInfo(call).dwMediaMode, DWORD(LINEMEDIAMODE_UNKNOWN));
    EXPECT_EQ(open.line().TSPI_lineSetMediaMode(call, LINEMEDIAMODE_DATAMODEM),
              LINEERR_INVALMEDIAMODE);
}
