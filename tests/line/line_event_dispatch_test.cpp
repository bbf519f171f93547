// The line's handling of the telephone's events: which call an event finds
// or creates, the messages TAPI sees and in which order, and which waiting
// request an event completes. The events are scripted as the message parser
// reports them.
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/line/line_test_support.h"

using namespace linetest;
using Kind = PhoneEventKind;

namespace {

TapiRecorder& tapi()
{
    return TapiRecorder::instance();
}

}  // namespace

TEST(LineEventDispatch, OfferedCallIsAnnouncedInOrderWithItsCaller)
{
    OpenLine open;
    tapi().take();
    open.send(event(1, Kind::Offering, "0815", "Meier"));

    const auto records = tapi().take();
    EXPECT_EQ(describe(records),
              "LINEDEVSTATE(0x2,1,1) NEWCALL LINEDEVSTATE(0x800,0,0) CALLSTATE(0x2) "
              "CALLINFO(0x8000) CALLINFO(0x8000)");
    const HDRVCALL hdCall = open.announcedCall(1);
    ASSERT_NE(hdCall, HDRVCALL{});
    // Every message after LINE_NEWCALL carries the handle TAPI gave the call.
    for (std::size_t i = 3; i < records.size(); ++i)
        EXPECT_EQ(records[i].htCall, TapiRecorder::tapiHandle(1)) << i;

    const LINECALLINFO info = open.callInfo(hdCall);
    EXPECT_EQ(info.dwCallID, 1u);
    EXPECT_EQ(info.dwCallerIDFlags, DWORD(LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME));
    EXPECT_EQ(open.callState(hdCall), DWORD(LINECALLSTATE_OFFERING));
    // The only call offered: answer, dial, drop, redirect.
    EXPECT_EQ(open.callFeatures(hdCall), 0x000200C4u);
}

TEST(LineEventDispatch, LineDeviceStatesFollowTheFilter)
{
    OpenLine open;
    ASSERT_EQ(open.line().TSPI_lineSetStatusMessages(open.hdLine(), 0, 0), 0);
    tapi().take();
    open.send(1, Kind::Offering);
    EXPECT_EQ(describe(tapi().take()), "NEWCALL CALLSTATE(0x2)");
}

TEST(LineEventDispatch, EventsWithoutACallAreDropped)
{
    OpenLine open;
    tapi().take();
    open.send(3, Kind::Connected);
    open.send(3, Kind::MakeCallDone);
    EXPECT_TRUE(tapi().take().empty());
    EXPECT_EQ(open.line().callStateByRef(3), DWORD(LINECALLSTATE_UNKNOWN));
    EXPECT_EQ(open.line().findCallByRef(3), nullptr);
}

TEST(LineEventDispatch, SameCallerTwiceGivesOneCallInfo)
{
    OpenLine open;
    open.send(event(2, Kind::Offering, "0815"));
    tapi().take();
    open.send(event(2, Kind::Connected, "0815"));
    EXPECT_EQ(describe(tapi().take()), "CALLSTATE(0x100)");
}

TEST(LineEventDispatch, EveryPartyItemIsReportedInItsOrder)
{
    OpenLine open;
    open.send(2, Kind::Offering);
    tapi().take();
    PhoneMessage message = event(2, Kind::Accepted);
    CallTexts& t = message.texts();
    t.setCallerID("1");
    t.setCallerIDName("2");
    t.setCalledID("3");
    t.setCalledIDName("4");
    t.setConnectedID("5");
    t.setConnectedIDName("6");
    t.setRedirectionID("7");
    t.setRedirectionIDName("8");
    t.setRedirectingID("9");
    t.setRedirectingIDName("10");
    t.setUserUserInfo("11");
    t.setChargingInfo("12");
    message.setOrigin(LINECALLORIGIN_INBOUND);
    open.send(message);
    EXPECT_EQ(describe(tapi().take()),
              "CALLSTATE(0x4) CALLINFO(0x8000) CALLINFO(0x8000) CALLINFO(0x10000) "
              "CALLINFO(0x10000) CALLINFO(0x20000) CALLINFO(0x20000) CALLINFO(0x80000) "
              "CALLINFO(0x80000) CALLINFO(0x40000) CALLINFO(0x40000) CALLINFO(0x200000) "
              "CALLINFO(0x1000000) CALLINFO(0x100)");
    const LINECALLINFO info = open.callInfo(open.announcedCall(1));
    const DWORD both = LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME;
    EXPECT_EQ(info.dwCalledIDFlags, both);
    EXPECT_EQ(info.dwConnectedIDFlags, both);
    EXPECT_EQ(info.dwRedirectionIDFlags, both);
    EXPECT_EQ(info.dwRedirectingIDFlags, both);
    EXPECT_EQ(info.dwOrigin, DWORD(LINECALLORIGIN_INBOUND));

    // The same items again, and empty ones, change nothing.
    open.send(message);
    open.send(event(2, Kind::Connected));
    EXPECT_EQ(describe(tapi().take()), "CALLSTATE(0x100)");
    EXPECT_EQ(open.callInfo(open.announcedCall(1)).dwCallerIDFlags, both);
}

TEST(LineEventDispatch, IdleFreesTheReferenceForANewCall)
{
    OpenLine open;
    const HDRVCALL first = open.connectedIncomingCall(4);
    open.send(4, Kind::DisconnectedBusy);
    tapi().take();
    open.send(4, Kind::Idle);
    EXPECT_EQ(describe(tapi().take()), "CALLSTATE(0x1)");
    EXPECT_EQ(open.line().findCallByRef(4), nullptr);

    open.send(4, Kind::Offering);
    const HDRVCALL second = open.announcedCall(2);
    EXPECT_NE(second, HDRVCALL{});
    EXPECT_NE(second, first);
    EXPECT_EQ(open.callState(first), DWORD(LINECALLSTATE_IDLE));
}

TEST(LineEventDispatch, DisconnectModeTravelsWithTheState)
{
    OpenLine open;
    open.connectedIncomingCall(1);
    tapi().take();
    open.send(1, Kind::DisconnectedBusy);
    const auto states = messagesOf(tapi().take(), LINE_CALLSTATE);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].param1, DWORD_PTR(LINECALLSTATE_DISCONNECTED));
    EXPECT_EQ(states[0].param2, DWORD_PTR(LINEDISCONNECTMODE_BUSY));
    EXPECT_EQ(states[0].param3, DWORD_PTR(LINEMEDIAMODE_INTERACTIVEVOICE));
}

TEST(LineEventDispatch, ConferencedStateCarriesTheConferenceCall)
{
    OpenLine open;
    open.connectedIncomingCall(1);
    tapi().take();
    PhoneMessage message = event(1, Kind::Conferenced);
    message.setParentConferenceCall(reinterpret_cast<HTAPICALL>(0x123456789AB));
    open.send(message);
    const auto states = messagesOf(tapi().take(), LINE_CALLSTATE);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].param1, DWORD_PTR(LINECALLSTATE_CONFERENCED));
    EXPECT_EQ(states[0].param2, DWORD_PTR(0x123456789AB));
}

TEST(LineEventDispatch, NoMessagesBeforeTheLineIsOpenedButCallsFollow)
{
    TapiRecorder::instance().reset();
    auto* link = new FakeLink;
    AtPhoneLine line(link, &TapiRecorder::completion);
    link->setLine(&line);
    ASSERT_EQ(line.addAddress("100"), 0);
    line.onPhoneEvent(event(1, Kind::Offering, "0815"));
    EXPECT_TRUE(tapi().records().empty());
    EXPECT_EQ(line.callStateByRef(1), DWORD(LINECALLSTATE_OFFERING));
}

// ------------------------------------------------- request completion kinds

TEST(LineEventDispatch, MakeCallDoneCompletesTheWaitingCall)
{
    OpenLine open;
    const HDRVCALL hdCall = open.makeCall(7);
    tapi().take();
    open.send(0, Kind::MakeCallDone);
    EXPECT_EQ(describe(tapi().take()), "COMPLETE(7,0x0) LINEDEVSTATE(0x800,0,0)");
    // The completion itself leaves the state alone.
    EXPECT_EQ(open.callState(hdCall), DWORD(LINECALLSTATE_UNKNOWN));
    EXPECT_EQ(open.line().findCallByRef(0), open.line().findCall(hdCall));

    // A second answer finds nothing waiting any more.
    open.send(0, Kind::MakeCallDone);
    EXPECT_TRUE(tapi().completionsOf(7).empty());
}

TEST(LineEventDispatch, MakeCallFailedCompletesWithFailureAndFreesTheReference)
{
    OpenLine open;
    const HDRVCALL hdCall = open.makeCall(8);
    open.send(2, Kind::MakeCallFailed);
    EXPECT_EQ(tapi().completionsOf(8), std::vector<LONG>{LINEERR_OPERATIONFAILED});
    EXPECT_EQ(open.line().findCallByRef(2), nullptr);
    // The call stays until TAPI closes it.
    EXPECT_NE(open.line().findCall(hdCall), nullptr);
}

TEST(LineEventDispatch, FailedCreationSendsNothingMoreForTheCall)
{
    OpenLine open;
    open.makeCall(8);
    tapi().take();
    // The record still carries the texts of the telephone's previous message.
    open.send(event(0, Kind::MakeCallFailed, "0815", "Meier"));
    EXPECT_EQ(describe(tapi().take()), "COMPLETE(8,0x80000048)");
}

TEST(LineEventDispatch, FailedConferenceTransferLeavesNoCallWaiting)
{
    OpenLine open;
    const auto [held, consult] = open.heldAndConsultation();
    HDRVCALL conference{};
    ASSERT_EQ(open.line().TSPI_lineCompleteTransfer(71, held, consult, HTAPICALL{}, &conference,
                                                    LINETRANSFERMODE_CONFERENCE),
              71);
    open.send(1, Kind::CompleteTransferFailed);
    EXPECT_EQ(tapi().completionsOf(71), std::vector<LONG>{LINEERR_OPERATIONFAILED});
    // The next call a request creates is the one the telephone names next.
    const HDRVCALL next = open.makeCall(72, L"5", reinterpret_cast<HTAPICALL>(0x5072));
    open.send(2, Kind::MakeCallDone);
    EXPECT_EQ(tapi().completionsOf(72), std::vector<LONG>{0});
    EXPECT_EQ(open.callID(next), 2u);
    EXPECT_EQ(open.callID(conference), 0u);
}

TEST(LineEventDispatch, SwapHoldFailureCompletesOnceAndClearsBoth)
{
    OpenLine open;
    const HDRVCALL held = open.connectedIncomingCall(0);
    open.send(0, Kind::OnHold);
    const HDRVCALL active = open.connectedIncomingCall(1);
    ASSERT_EQ(open.line().TSPI_lineSwapHold(12, active, held), 12);
    open.send(1, Kind::SwapHoldFailed);
    open.send(0, Kind::SwapHoldFailed);
    EXPECT_EQ(tapi().completionsOf(12), std::vector<LONG>{LINEERR_OPERATIONFAILED});
    // Both calls are free for the next request.
    ASSERT_EQ(open.line().TSPI_lineSwapHold(13, active, held), 13);
    open.send(0, Kind::SwapHoldDone);
    EXPECT_EQ(tapi().completionsOf(13), std::vector<LONG>{0});
}

// The link settles each request by its token: an outcome completes its own
// request alone, a second outcome for it changes nothing, and an outcome for
// a token the line does not know is ignored. (A link that can hold.)
TEST(LineEventDispatch, OutcomeSettlesExactlyItsOwnRequest)
{
    OpenLine open;
    open.link().setResult("hold", 0);
    open.link().setResult("unhold", 0);
    const HDRVCALL held = open.connectedIncomingCall(0);
    open.send(0, Kind::OnHold);
    const HDRVCALL active = open.connectedIncomingCall(1);
    ASSERT_EQ(open.line().TSPI_lineHold(71, active), 71);
    const RequestToken hold = open.link().tokenOf("hold");
    ASSERT_EQ(open.line().TSPI_lineUnhold(72, held), 72);
    const RequestToken unhold = open.link().tokenOf("unhold");
    ASSERT_NE(hold, unhold);
    EXPECT_TRUE(open.line().onRequestOutcome(unhold, 0));
    EXPECT_FALSE(open.line().onRequestOutcome(unhold, PHONEERR_OPERATIONFAILED));
    EXPECT_FALSE(open.line().onRequestOutcome(hold + unhold + 100, 0));
    EXPECT_EQ(tapi().completionsOf(72), std::vector<LONG>{0});
    EXPECT_TRUE(tapi().completionsOf(71).empty());
    EXPECT_EQ(open.line().TSPI_lineCloseCall(active), 0);
    EXPECT_EQ(tapi().completionsOf(71), std::vector<LONG>{LINEERR_OPERATIONFAILED});
}

TEST(LineEventDispatch, CompletionKindsAnswerOnlyTheirOwnRequest)
{
    OpenLine open;
    const HDRVCALL call = open.connectedIncomingCall(3);
    const auto digits = wide(L"5");
    ASSERT_EQ(open.line().TSPI_lineDial(21, call, digits.c_str(), 0), 21);
    open.send(3, Kind::AnswerDone);
    open.send(3, Kind::RedirectDone);
    EXPECT_TRUE(tapi().completionsOf(21).empty());
    open.send(3, Kind::DialFailed);
    EXPECT_EQ(tapi().completionsOf(21), std::vector<LONG>{LINEERR_OPERATIONFAILED});
}

TEST(LineEventDispatch, EachRequestOnACallCompletesItselfOnce)
{
    // Digits dialled before the telephone has answered the make call.
    OpenLine open;
    const HDRVCALL call = open.makeCall(51);
    const auto digits = wide(L"9");
    ASSERT_EQ(open.line().TSPI_lineDial(52, call, digits.c_str(), 0), 52);
    open.send(0, Kind::MakeCallDone);
    EXPECT_EQ(tapi().completionsOf(51), std::vector<LONG>{0});
    EXPECT_TRUE(tapi().completionsOf(52).empty());
    open.send(0, Kind::DialFailed);
    EXPECT_EQ(tapi().completionsOf(52), std::vector<LONG>{LINEERR_OPERATIONFAILED});

    // Neither answered: closing the call ends both.
    const HDRVCALL other = open.makeCall(53, L"123", reinterpret_cast<HTAPICALL>(0x5003));
    ASSERT_EQ(open.line().TSPI_lineDial(54, other, digits.c_str(), 0), 54);
    EXPECT_EQ(open.line().TSPI_lineCloseCall(other), 0);
    EXPECT_EQ(tapi().completionsOf(53), std::vector<LONG>{LINEERR_OPERATIONFAILED});
    EXPECT_EQ(tapi().completionsOf(54), std::vector<LONG>{LINEERR_OPERATIONFAILED});
}

TEST(LineEventDispatch, RequestWhoseAnswerWasTakenOverCompletesWhenItsCallCloses)
{
    OpenLine open;
    open.send(1, Kind::Offering);
    open.send(2, Kind::Offering);
    const HDRVCALL first = open.announcedCall(1);
    const HDRVCALL second = open.announcedCall(2);
    ASSERT_EQ(open.line().TSPI_lineAnswer(61, first, nullptr, 0), 61);
    ASSERT_EQ(open.line().TSPI_lineAnswer(62, second, nullptr, 0), 62);
    open.send(1, Kind::AnswerDone);  // the second request has taken the answer over
    open.send(2, Kind::AnswerDone);
    EXPECT_TRUE(tapi().completionsOf(61).empty());
    EXPECT_EQ(tapi().completionsOf(62), std::vector<LONG>{0});
    EXPECT_EQ(open.line().TSPI_lineCloseCall(first), 0);
    EXPECT_EQ(tapi().completionsOf(61), std::vector<LONG>{LINEERR_OPERATIONFAILED});
}

TEST(LineEventDispatch, RequestRefusedByTheLinkLeavesTheEarlierRequestItsAnswer)
{
    OpenLine open;
    const HDRVCALL call = open.connectedIncomingCall(3);
    const auto digits = wide(L"5");
    ASSERT_EQ(open.line().TSPI_lineDial(81, call, digits.c_str(), 0), 81);
    open.link().setResult("dial", PHONEERR_OPERATIONFAILED);
    EXPECT_EQ(open.line().TSPI_lineDial(82, call, digits.c_str(), 0), LINEERR_OPERATIONFAILED);
    open.send(3, Kind::DialDone);
    EXPECT_EQ(tapi().completionsOf(81), std::vector<LONG>{0});
    EXPECT_TRUE(tapi().completionsOf(82).empty());
}

// ------------------------------ reference 0: a real call and a waiting call

TEST(LineReferenceZero, OutgoingCallNumberedZeroThenOfferedCallOne)
{
    OpenLine open;
    const HDRVCALL outgoing = open.makeCall(3);
    // "USE0": the telephone names the new call 0 and gives it dial tone.
    open.send(0, Kind::MakeCallDone);
    open.send(0, Kind::DialtoneNormal);
    // "INF0DAD123", then "SPS0": the far end answers.
    for (Kind kind : {Kind::Dialing, Kind::Proceeding, Kind::Ringback, Kind::Connected})
        open.send(0, kind);
    EXPECT_EQ(tapi().completionsOf(3), std::vector<LONG>{0});
    tapi().take();

    // "CAL1": a call offered while call 0 is connected.
    open.send(event(1, Kind::Offering, "0815"));
    const auto records = tapi().take();
    EXPECT_EQ(describe(records),
              "LINEDEVSTATE(0x2,1,1) NEWCALL LINEDEVSTATE(0x800,0,0) CALLSTATE(0x2) "
              "CALLINFO(0x8000)");
    const HDRVCALL offered = open.announcedCall(1);
    ASSERT_NE(offered, HDRVCALL{});
    ASSERT_NE(offered, outgoing);
    EXPECT_EQ(open.callID(outgoing), 0u);
    EXPECT_EQ(open.callID(offered), 1u);
    EXPECT_EQ(open.callState(outgoing), DWORD(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(open.callState(offered), DWORD(LINECALLSTATE_OFFERING));

    // "REL0": the release reaches call 0, call 1 stays offered.
    open.send(0, Kind::DisconnectedNormal);
    open.send(0, Kind::Idle);
    const auto states = messagesOf(tapi().take(), LINE_CALLSTATE);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].htCall, reinterpret_cast<HTAPICALL>(0x5001));
    EXPECT_EQ(states[0].param1, DWORD_PTR(LINECALLSTATE_DISCONNECTED));
    EXPECT_EQ(states[1].param1, DWORD_PTR(LINECALLSTATE_IDLE));
    EXPECT_EQ(open.callState(outgoing), DWORD(LINECALLSTATE_IDLE));
    EXPECT_EQ(open.callState(offered), DWORD(LINECALLSTATE_OFFERING));
    EXPECT_EQ(open.line().findCallByRef(0), nullptr);
    EXPECT_EQ(open.line().findCallByRef(1), open.line().findCall(offered));
}

TEST(LineReferenceZero, ConsultationCallFromConnectedCallZero)
{
    OpenLine open;
    const HDRVCALL held = open.connectedIncomingCall(0);
    HDRVCALL consult{};
    ASSERT_EQ(open.line().TSPI_lineSetupTransfer(5, held, reinterpret_cast<HTAPICALL>(0x5002),
                                                 &consult, nullptr),
              5);
    // "USE1": call 0 goes on hold for the transfer, the new call is 1.
    open.send(0, Kind::OnHoldPendTransfer);
    open.send(1, Kind::SetupTransferDone);
    open.send(1, Kind::DialtoneNormal);

    EXPECT_EQ(tapi().completionsOf(5), std::vector<LONG>{0});
    EXPECT_EQ(open.callState(held), DWORD(LINECALLSTATE_ONHOLDPENDTRANSFER));
    EXPECT_EQ(open.callID(held), 0u);
    EXPECT_EQ(open.callState(consult), DWORD(LINECALLSTATE_DIALTONE));
    EXPECT_EQ(open.callID(consult), 1u);
    EXPECT_EQ(open.line().findCallByRef(0), open.line().findCall(held));
    EXPECT_EQ(open.line().findCallByRef(1), open.line().findCall(consult));
}

TEST(LineReferenceZero, WaitingCallTakesReferenceZero)
{
    OpenLine open;
    const HDRVCALL hdCall = open.makeCall(4);
    // The waiting call is no call the telephone has named yet.
    EXPECT_EQ(open.line().findCallByRef(0), nullptr);
    EXPECT_EQ(open.line().callStateByRef(0), DWORD(LINECALLSTATE_UNKNOWN));
    open.send(0, Kind::DialtoneNormal);
    EXPECT_EQ(open.line().findCallByRef(0), open.line().findCall(hdCall));
    EXPECT_EQ(open.callState(hdCall), DWORD(LINECALLSTATE_DIALTONE));
    // Named, it no longer waits: an offered call 2 is a call of its own.
    open.send(2, Kind::Offering);
    EXPECT_NE(open.announcedCall(1), HDRVCALL{});
    EXPECT_EQ(open.callID(hdCall), 0u);
}

TEST(LineReferenceZero, OfferedCallWhileARequestWaitsIsANewCall)
{
    // The telephone offers call 3 while the PC's lineMakeCall still waits to
    // be named: the offer is announced as a call of its own, and the waiting
    // call keeps waiting for its "USE".
    OpenLine open;
    const HDRVCALL waiting = open.makeCall(6);
    tapi().take();
    open.send(3, Kind::Offering);
    EXPECT_EQ(describe(tapi().take()),
              "LINEDEVSTATE(0x2,1,1) NEWCALL LINEDEVSTATE(0x800,0,0) CALLSTATE(0x2)");
    const HDRVCALL offered = open.announcedCall(1);
    ASSERT_NE(offered, HDRVCALL{});
    ASSERT_NE(offered, waiting);
    EXPECT_EQ(open.callID(offered), 3u);
    EXPECT_EQ(open.callState(offered), DWORD(LINECALLSTATE_OFFERING));
    EXPECT_EQ(open.callState(waiting), DWORD(LINECALLSTATE_UNKNOWN));

    open.send(1, Kind::MakeCallDone);
    EXPECT_EQ(tapi().completionsOf(6), std::vector<LONG>{0});
    EXPECT_EQ(open.callID(waiting), 1u);
}

// ------------------------------------------------------------- version text

TEST(LineEventDispatch, LongVersionTextKeepsNineteenCharacters)
{
    OpenLine open;
    open.line().setPhoneVersion("3.2 0123456789abcdefghij");
    // A new open applies the rule to the text as it was cut.
    ASSERT_EQ(open.line().TSPI_lineClose(open.hdLine()), 0);
    tapi().take();
    HDRVLINE hdLine{};
    ASSERT_EQ(open.line().TSPI_lineOpen(0, reinterpret_cast<HTAPILINE>(0x4001), &hdLine,
                                        TspLine::kTspiVersion, &TapiRecorder::lineEvent),
              0);
    EXPECT_EQ(describe(tapi().take()), "ADDRESSSTATE(0,0x100)");
}

// ------------------------------------------------------- the line's lock

// The telephony service may wait, inside its callbacks, for one of its own
// threads that is in the provider; the line therefore calls TAPI without
// holding its lock.
TEST(LineLock, TapiCallbacksRunWithoutTheLineLock)
{
    OpenLine open;
    const HDRVCALL call = open.makeCall(9);
    std::vector<bool> otherThreadGotThrough;
    std::vector<std::thread> others;
    tapi().setHook([&](const TapiRecord&) {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> through = done->get_future();
        others.emplace_back([&, done] {
            open.line().callStateByRef(0);  // takes the line's lock
            done->set_value();
        });
        otherThreadGotThrough.push_back(through.wait_for(std::chrono::seconds(5)) ==
                                        std::future_status::ready);
    });
    open.send(0, Kind::MakeCallDone);                  // a completion and LINE_LINEDEVSTATE
    open.send(event(0, Kind::DialtoneNormal, "200"));  // LINE_CALLSTATE, LINE_CALLINFO
    open.send(5, Kind::Offering);                      // LINE_NEWCALL among others
    ASSERT_EQ(open.line().TSPI_lineDrop(10, call, nullptr, 0), 10);  // completes at once
    tapi().setHook(nullptr);
    for (std::thread& other : others)
        other.join();

    EXPECT_GE(otherThreadGotThrough.size(), 8u);
    for (std::size_t i = 0; i < otherThreadGotThrough.size(); ++i)
        EXPECT_TRUE(otherThreadGotThrough[i]) << "callback " << i;
}
