// The telephone's messages fed line by line, with the reports the line gets.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "link/at_phone_device.h"
#include "tests/link/link_fixtures.h"

using namespace linktest;
using namespace std::string_literals;
using K = PhoneEventKind;

namespace {

// Combines the gtest fixture with a LinkStation. gtest builds a new fixture object for each test,
// so references, pending requests and recorded reports do not carry over from one test to the
// next. Protected inheritance is enough for the bodies to use feed, line, device and phone
// directly, because TEST_F and TEST_P derive their classes from the fixture.
class MessageParserTest : public ::testing::Test, protected LinkStation {};

// One row of the message table. The lines in before bring the device into a state, text is the
// single line under test, and expected is the complete ordered list of reports for it. An empty
// expected list therefore asserts silence.
struct FormCase {
    const char* name;
    std::vector<std::string> before;
    std::string text;
    Reports expected;
};

class MessageFormTest : public MessageParserTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(MessageFormTest, ReportsInOrder)
{
    // Reports caused by the preparing lines are cleared before the tested line is fed, so a row
    // lists just what its own text produces. The device keeps the state those lines gave it.
    feed(GetParam().before);
    line.clear();
    feed({GetParam().text});
    EXPECT_EQ(line.reports(), GetParam().expected);
}

// The digit after the three-letter token is the call reference, and one line can yield several
// reports. With "CAL0" and "CAL1" fed before, "SPS1" first puts 0 on hold and then connects 1,
// hence {0, OnHoldPendTransfer}, {1, Connected}. "REL1CAU3B" gives DisconnectedBusy followed by
// Idle, while "REL1" without a cause gives DisconnectedUnavail. A reference that is not a digit,
// as in "ACKxANS", is reported as 0.
const FormCase kForms[] = {
    {"Offering", {}, "CAL1OAD0815$OPNMeier", {{1, K::Offering}}},
    {"OfferingAgainIgnored", {"CAL1OAD0815"}, "CAL1OAD0815", {}},
    {"ReleaseBusy", {"CAL1"}, "REL1CAU3B", {{1, K::DisconnectedBusy}, {1, K::Idle}}},
    {"ReleaseWithoutCause", {"CAL1"}, "REL1", {{1, K::DisconnectedUnavail}, {1, K::Idle}}},
    {"ReleaseNormal", {"CAL1"}, "REL1CAU0F", {{1, K::DisconnectedNormal}, {1, K::Idle}}},
    {"ReleaseRejected", {"CAL1"}, "REL1CAU3E", {{1, K::DisconnectedReject}, {1, K::Idle}}},
    {"ReleaseCongestion", {"CAL1"}, "REL1CAU0A", {{1, K::DisconnectedCongestion}, {1, K::Idle}}},
    {"ReleaseOtherCause", {"CAL1"}, "REL1CAU99", {{1, K::DisconnectedUnknown}, {1, K::Idle}}},
    {"Disconnect", {"CAL2"}, "DIS2CAU3E", {{2, K::DisconnectedReject}}},
    {"FirstUse", {}, "USE0", {{0, K::DialtoneNormal}}},
    {"SecondUseHoldsFirst", {"USE0"}, "USE1", {{0, K::OnHoldPendTransfer}, {1, K::DialtoneNormal}}},
    {"UseOfReferenceInUse", {"USE0"}, "USE0", {{0, K::Connected}}},
    {"DialledDigits", {}, "INF1DAD0815", {{1, K::Dialing}, {1, K::Proceeding}, {1, K::Ringback}}},
    {"SpeechPathOfferedCall",
     {"CAL1OAD0815"},
     "SPS1OAD0815",
     {{1, K::Accepted}, {1, K::Connected}}},
    {"SpeechPathHoldsOthers",
     {"CAL0", "CAL1"},
     "SPS1",
     {{0, K::OnHoldPendTransfer}, {1, K::Connected}}},
    {"StateOfUnknownCall", {}, "SPE4", {{4, K::Unknown}}},
    {"StateOfOfferedCall", {"CAL1"}, "SPE1", {{1, K::Offering}}},
    {"InformationRefreshesConnectedCall", {"CAL1", "SPS1"}, "INF1CPNMeier", {{1, K::Connected}}},
    {"AnswerAcknowledged", {}, "ACK3ANS", {{3, K::AnswerDone}}},
    {"RedirectAcknowledged", {}, "ACK2RED", {{2, K::RedirectDone}}},
    {"ReleaseAcknowledged", {}, "ACK1REL", {{1, K::DropDone}}},
    {"TransferAcknowledged", {}, "ACK4TRA", {{4, K::CompleteTransferDone}}},
    {"AcknowledgedNonDigitReference", {}, "ACKxANS", {{0, K::AnswerDone}}},
    {"CallAcknowledgedWithoutRequest", {}, "ACK5CAL", {}},
    {"Ok", {}, "OK", {}},
    {"Error", {}, "ERROR", {}},
    {"ConsultAcknowledged", {}, "ACK1CON", {}},
    {"ReturnAcknowledged", {}, "ACK1RET", {}},
    {"UnknownAcknowledged", {}, "ACK1XYZ", {}},
    {"ReturnRejected", {}, "REJ1xxRET", {}},
    {"RejectionWithoutRequest", {}, "REJ1xxANS", {}},
    {"UnknownToken", {}, "XYZ1", {}},
    {"OtherProgressText", {}, "INF1PDPBitte warten", {}},
};

// The row's name becomes part of the gtest test name, so a new row needs a unique name made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Forms, MessageFormTest, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MessageParserTest, OfferingCarriesCallerAndMarksReference)
{
    // One line holds several fields parted by "$": OAD supplies callerID and OPN supplies
    // callerIDName.
    feed({"CAL1OAD0815$OPNMeier"});
    const auto events = line.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].callerID, "0815");
    EXPECT_EQ(events[0].callerIDName, "Meier");
    EXPECT_TRUE(device.referenceInUse(1));
    EXPECT_EQ(device.referenceState(1), LINECALLSTATE_OFFERING);
}

TEST_F(MessageParserTest, DisconnectKeepsReferenceInUseUntilRelease)
{
    // The two messages differ in effect: DIS moves the reference to the disconnected state but
    // leaves it occupied, and REL frees it and sets its state back to unknown.
    feed({"CAL2", "DIS2CAU3E"});
    EXPECT_TRUE(device.referenceInUse(2));
    EXPECT_EQ(device.referenceState(2), LINECALLSTATE_DISCONNECTED);
    feed({"REL2"});
    EXPECT_FALSE(device.referenceInUse(2));
    EXPECT_EQ(device.referenceState(2), LINECALLSTATE_UNKNOWN);
}

TEST_F(MessageParserTest, UseAnswersMakeCall)
{
    AtPhoneCall* call = testCall(0, LINECALLSTATE_IDLE);
    ASSERT_EQ(device.makeCall(call, "123"), 0);
    // "USE0" completes the pending makeCall first and then reports the dial tone. The reference
    // becomes occupied through this message, and its state is already dialing.
    feed({"USE0"});
    EXPECT_EQ(line.reports(), (Reports{{0, K::MakeCallDone}, {0, K::DialtoneNormal}}));
    EXPECT_TRUE(device.referenceInUse(0));
    EXPECT_EQ(device.referenceState(0), LINECALLSTATE_DIALING);
}

TEST_F(MessageParserTest, UseAnswersConsultationRequestBeforeMakeCall)
{
    // Reference 0 is in use and connected before the consultation is requested, which is why
    // "USE1" first reports it as held.
    feed({"USE0", "SPS0"});
    // The consultation call is passed in with reference 5, yet the completion is expected on 1:
    // the reference in the telephone's "USE1" decides.
    ASSERT_EQ(device.setupTransfer(testCall(0), testCall(5)), 0);
    line.clear();
    feed({"USE1"});
    EXPECT_EQ(
        line.reports(),
        (Reports{{0, K::OnHoldPendTransfer}, {1, K::SetupTransferDone}, {1, K::DialtoneNormal}}));
}

TEST_F(MessageParserTest, IdentificationTextIsCutToTwentyOneCharacters)
{
    feed({"3.5"});
    EXPECT_EQ(device.phoneVersion(), "3.5");
    EXPECT_EQ(line.version(), "3.5");
    // The text has 31 characters. Counting "3.6 K2i firmware " as 17 leaves room for four more, so
    // the stored text ends in "buil". The device and the line must hold the same cut version, and
    // no phone event goes with it.
    feed({"3.6 K2i firmware build 20261218"});
    EXPECT_EQ(device.phoneVersion(), "3.6 K2i firmware buil");
    EXPECT_EQ(line.version(), "3.6 K2i firmware buil");
    EXPECT_TRUE(line.events().empty());
}

TEST_F(MessageParserTest, ReleaseOfOfferedCallCompletesItsDrop)
{
    feed({"CAL2"});
    line.setCall(2, LINECALLSTATE_OFFERING);
    // The drop is still pending when "REL2" arrives. The release itself completes it, without an
    // "ACK2REL", and DropDone has to come before the disconnect and idle reports.
    ASSERT_EQ(device.drop(testCall(2, LINECALLSTATE_OFFERING)), 0);
    line.clear();
    feed({"REL2"});
    EXPECT_EQ(line.reports(),
              (Reports{{2, K::DropDone}, {2, K::DisconnectedUnavail}, {2, K::Idle}}));
}

TEST_F(MessageParserTest, ReleaseLeavingOneCallReturnsToIt)
{
    // Reference 1 is connected, then "USE2" puts it on hold and occupies 2. Releasing 2 leaves 1
    // as the one call in use, the condition for "AT$RET".
    feed({"CAL1", "SPS1", "USE2"});
    const auto before = phone->commands().size();
    feed({"REL2"});
    const auto commands = phone->commands();
    // The size is compared with the earlier count so that exactly one command is written for the
    // release, not merely that the last one is "AT$RET".
    ASSERT_EQ(commands.size(), before + 1);
    EXPECT_EQ(commands.back(), "AT$RET");
    feed({"REL1"});  // nothing left in use: no return
    EXPECT_EQ(phone->commands().size(), before + 1);
}

// One request and the refusal that answers it. request must return 0, since a request that was not
// accepted would leave nothing for the refusal to settle.
struct RejectCase {
    const char* name;
    std::function<LONG(AtPhoneDevice&, AtPhoneCall*)> request;
    const char* refusal;
    K expected;
};

class RejectionTest : public MessageParserTest, public ::testing::WithParamInterface<RejectCase> {};

// The refusal is fed twice: the first copy settles the pending request and the second finds
// nothing awaiting it. The refusals carry reference 0 while the call has 3, and the failure must
// appear on 3, so the call comes from the pending request and not from the digit in the message.
TEST_P(RejectionTest, ReportsFailureOnceForAwaitingCall)
{
    feed({"CAL3"});
    line.setCall(3, LINECALLSTATE_OFFERING);
    AtPhoneCall* call = testCall(3, LINECALLSTATE_OFFERING);
    ASSERT_EQ(GetParam().request(device, call), 0);
    line.clear();
    feed({GetParam().refusal, GetParam().refusal});
    EXPECT_EQ(line.reports(), (Reports{{3, GetParam().expected}}));
}

// The token at the end of the refusal does not name the request by itself. "CON" can refuse
// makeCall, setupTransfer or prepareAddToConference, and the pending request decides which failure
// is reported. In turn makeCall can be refused by "CAL" as well as by "CON", with the same
// MakeCallFailed.
const RejectCase kRejections[] = {
    {"Dial", [](AtPhoneDevice& d, AtPhoneCall* c) { return d.dial(c, "1"); }, "REJ0xxCAL",
     K::DialFailed},
    {"MakeCallByCall", [](AtPhoneDevice& d, AtPhoneCall* c) { return d.makeCall(c, "1"); },
     "REJ0xxCAL", K::MakeCallFailed},
    {"MakeCallByConsult", [](AtPhoneDevice& d, AtPhoneCall* c) { return d.makeCall(c, "1"); },
     "REJ0xxCON", K::MakeCallFailed},
    {"SetupTransfer", [](AtPhoneDevice& d, AtPhoneCall* c) { return d.setupTransfer(c, c); },
     "REJ0xxCON", K::SetupTransferFailed},
    {"PrepareAdd", [](AtPhoneDevice& d, AtPhoneCall* c) { return d.prepareAddToConference(c, c); },
     "REJ0xxCON", K::PrepareAddToConferenceFailed},
    {"Answer", [](AtPhoneDevice& d, AtPhoneCall* c) { return d.answer(c); }, "REJ0xxANS",
     K::AnswerFailed},
    {"Redirect", [](AtPhoneDevice& d, AtPhoneCall* c) { return d.redirect(c, "200"); }, "REJ0xxRED",
     K::RedirectFailed},
    {"Drop", [](AtPhoneDevice& d, AtPhoneCall* c) { return d.drop(c); }, "REJ0xxREL",
     K::DropFailed},
    {"SwapHold", [](AtPhoneDevice& d, AtPhoneCall* c) { return d.swapHold(c, c); }, "REJ0xxALT",
     K::SwapHoldFailed},
    {"CompleteTransfer", [](AtPhoneDevice& d, AtPhoneCall* c) { return d.completeTransfer(c, c); },
     "REJ0xxTRA", K::CompleteTransferFailed},
};

INSTANTIATE_TEST_SUITE_P(Refusals, RejectionTest, ::testing::ValuesIn(kRejections),
                         [](const auto& info) { return std::string(info.param.name); });

// A request given up on its time limit is settled once, as unanswered; the
// telephone's late refusal is not reported for it.
TEST_F(MessageParserTest, RequestGivenUpIsNotReportedWhenRefusedLate)
{
    AtPhoneCall* call = testCall(4);
    // The number 7 ties the steps together: it is given to the drop, named again when the time
    // limit is set, and comes back in the recorded outcome.
    ASSERT_EQ(device.drop(call, 7), 0);
    device.boundRequest(7, 1ms, false);
    // Polls up to 500 times at 10 ms, about 5 s, and stops as soon as an outcome is there. The
    // refusal must be fed after that, or it would settle the request itself.
    for (int i = 0; i < 500 && line.outcomes().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    feed({"REJ4xxREL"});
    EXPECT_TRUE(line.reports().empty());
    EXPECT_EQ(line.outcomes(),
              (std::vector<std::pair<std::uint64_t, LONG>>{{7, TspDevice::kNoAnswer}}));
}

// "ACK...ALT": one report; with nothing awaited only after a swap request.
TEST_F(MessageParserTest, SwapAcknowledgement)
{
    AtPhoneCall* active = testCall(1);
    AtPhoneCall* held = testCall(2);
    ASSERT_EQ(device.swapHold(active, held), 0);
    feed({"ACK1ALT"});
    EXPECT_EQ(line.reports(), (Reports{{1, K::SwapHoldDone}}));

    line.clear();  // nothing awaited, but the last request was a swap
    feed({"ACK1ALT"});
    EXPECT_EQ(line.reports(), (Reports{{1, K::SwapHoldDone}}));

    line.clear();  // nothing awaited after a drop: nothing to report
    // The drop replaces the swap as the last request. Its acknowledgement is fed before "ACK1ALT"
    // so that no request is left waiting and just the rule about the last request is tested.
    ASSERT_EQ(device.drop(testCall(3)), 0);
    feed({"ACK1REL"});
    line.clear();
    feed({"ACK1ALT"});
    EXPECT_TRUE(line.reports().empty());
}

TEST_F(MessageParserTest, AnswerByAlternateIsReportedOnce)
{
    feed({"CAL1", "SPS1", "CAL2"});
    line.setCall(2, LINECALLSTATE_OFFERING);
    // A swap is requested before the offered call is answered, and the answer then leaves "AT$ALT"
    // as the last command. The acknowledgement must therefore be reported as AnswerDone and not as
    // SwapHoldDone.
    ASSERT_EQ(device.swapHold(testCall(1), testCall(2)), 0);
    ASSERT_EQ(device.answer(testCall(2, LINECALLSTATE_OFFERING)), 0);
    EXPECT_EQ(phone->commands().back(), "AT$ALT");
    line.clear();
    // The repeated acknowledgement yields nothing, unlike a repeat after a plain swap, because the
    // last request here was an answer.
    feed({"ACK2ALT", "ACK2ALT"});
    EXPECT_EQ(line.reports(), (Reports{{2, K::AnswerDone}}));
}

// A held call released, then the conference set up with it kept, ended
// again with its members kept, and set up once more announcing them.
TEST_F(MessageParserTest, ConferenceSetUpAndEndKeepCalls)
{
    // Reference 0 is offered and connected, "USE1" puts it on hold, and "SPS1" connects 1. This is
    // the state of one held and one active call from which a conference is set up.
    feed({"CAL0OAD0815$OPNMeier", "SPS0", "USE1", "SPS1"});
    ASSERT_EQ(line.callStateByRef(0), LINECALLSTATE_ONHOLDPENDTRANSFER);
    ASSERT_EQ(line.callStateByRef(1), LINECALLSTATE_CONNECTED);

    feed({"REL0"});  // the held call is kept as 10
    EXPECT_EQ(phone->commands().back(), "AT$RET");
    line.clear();
    feed({"INF1PDPKonf. eingerichtet"});
    // The active call 1 is held first, then the conference call 9 appears and connects. The kept
    // call 10 is led through the states of a new call up to connected, and only then do both
    // members become conferenced.
    EXPECT_EQ(line.reports(), (Reports{{1, K::OnHoldPendTransfer},
                                       {9, K::OnHoldPendConference},
                                       {9, K::Connected},
                                       {10, K::DialtoneNormal},
                                       {10, K::Dialing},
                                       {10, K::Proceeding},
                                       {10, K::Ringback},
                                       {10, K::Connected},
                                       {1, K::Conferenced},
                                       {10, K::Conferenced}}));
    const auto events = line.events();
    // Index 7 is {10, Connected} and index 8 is {1, Conferenced}. Both depend on the order of the
    // list above, so a change there shifts them.
    EXPECT_EQ(events[7].callerID, "0815");  // the kept call's own texts
    EXPECT_EQ(events[7].callerIDName, "Meier");
    EXPECT_EQ(events[8].parent, fakeHtCall(9));
    EXPECT_TRUE(device.conferenceActive());
    EXPECT_EQ(device.conferenceReference(), 1);

    line.clear();
    feed({"REL1CAU0F"});  // the conference's own reference ends it
    // The members 1 and 10 are disconnected and idle before the conference call 9 itself.
    EXPECT_EQ(line.reports(), (Reports{{1, K::DisconnectedNormal},
                                       {1, K::Idle},
                                       {10, K::DisconnectedNormal},
                                       {10, K::Idle},
                                       {9, K::DisconnectedNormal},
                                       {9, K::Idle}}));
    EXPECT_FALSE(device.conferenceActive());
    for (int reference : {1, 9, 10})
        EXPECT_FALSE(device.referenceInUse(reference)) << reference;

    line.clear();
    // The conference is now set up on reference 2, a different one from before. The filter below
    // leaves out 9 and the intermediate states, so the test depends just on which members are
    // connected, and in which order.
    feed({"INF2PDPKonf. eingerichtet"});  // both members come back as 10 and 11
    Reports connectedKept;
    for (const auto& report : line.reports()) {
        if (report.second == K::Connected && report.first != 9)
            connectedKept.push_back(report);
    }
    EXPECT_EQ(connectedKept, (Reports{{10, K::Connected}, {11, K::Connected}}));
    EXPECT_TRUE(device.referenceInUse(10));
    EXPECT_TRUE(device.referenceInUse(11));
}

TEST_F(MessageParserTest, ConsultationDuringConference)
{
    // Same path into a conference as above: 0 is released while held and kept, 1 is active, and
    // the message on 1 sets the conference up.
    feed({"CAL0", "SPS0", "USE1", "SPS1", "REL0", "INF1PDPKonf. eingerichtet"});
    ASSERT_TRUE(device.conferenceActive());

    line.clear();  // no call dialling: the digits belong to no reference
    // Without a conference the same kind of line does report dialling, as the DialledDigits row
    // shows for reference 1.
    feed({"INF3DAD200"});
    EXPECT_TRUE(line.reports().empty());

    // The conference is held as a whole through its own reference 9, so no hold is reported for
    // the members.
    feed({"USE2"});  // holds the conference
    EXPECT_EQ(line.reports(), (Reports{{9, K::OnHoldPendConference}, {2, K::DialtoneNormal}}));
    EXPECT_TRUE(device.conferenceOnHold());
    line.clear();
    feed({"INF2DAD200"});
    EXPECT_EQ(line.reports(), (Reports{{2, K::Dialing}, {2, K::Proceeding}, {2, K::Ringback}}));
    line.clear();
    // "SPS2" reports the hold of 9 once more before 2 is connected. "USE9" then works like the use
    // of an ordinary reference: 2 is held and 9 is connected again.
    feed({"SPS2", "USE9"});  // connected, then back to the conference
    EXPECT_EQ(line.reports(), (Reports{{9, K::OnHoldPendConference},
                                       {2, K::Connected},
                                       {2, K::OnHoldPendTransfer},
                                       {9, K::Connected}}));
    EXPECT_FALSE(device.conferenceOnHold());
}

TEST_F(MessageParserTest, ReferencesOutsideTheTableAreIgnored)
{
    // Covers references just past and far past the table, negative and signed ones, and a number
    // too large for a 32-bit int. The command list has to stay empty too, since a release can
    // otherwise cause an "AT$RET".
    feed({"CAL25OAD1", "USE20", "REL-1", "SPS99999999999999", "DIS30CAU3B", "INF77DAD1", "SPE-3",
          "CAL+21"});
    EXPECT_TRUE(line.reports().empty());
    EXPECT_TRUE(phone->commands().empty());
}

TEST_F(MessageParserTest, ShortAndTruncatedMessagesAreSafe)
{
    // Each line stops before its reference, within its token or before its value. Some of them may
    // still cause a state report, but a cut token such as "ACK1A" must not count as "ACK1ANS" and
    // complete a request.
    feed({"ACK", "ACK1", "ACK1A", "REJ", "REJ1", "REJ1xxA", "INF", "INF1", "INF1PD", "INF1PDP",
          "DIS", "USE", "SPS", "SPE", "RE", "A", "0"});
    for (const auto& report : line.reports())
        EXPECT_FALSE(isRequestCompletion(report.second)) << static_cast<int>(report.second);
}

TEST_F(MessageParserTest, OverlongFieldsAreDropped)
{
    const std::string digits79(79, '1');
    // 79 characters is the longest caller number kept. The second line has 80, and its number is
    // dropped entirely instead of being cut, while the name after it is still read.
    feed({"CAL1OAD" + digits79 + "$OPNMeier", "CAL2OAD" + digits79 + "2$OPNMeier"});
    const auto events = line.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].callerID, digits79);
    EXPECT_EQ(events[1].callerID, "");
    EXPECT_EQ(events[1].callerIDName, "Meier");

    line.clear();  // a line of 256 characters or more carries no fields at all
    // The part before the filler has 24 characters, so 232 more make exactly 256. The call itself
    // is still offered, just without its fields.
    feed({"CAL3OAD0815$OPNMeier$CIF" + std::string(232, 'x')});
    ASSERT_EQ(line.events().size(), 1u);
    EXPECT_EQ(line.events()[0].callerID, "");
}

TEST_F(MessageParserTest, BytesAreCutIntoLines)
{
    // The two sends form the single line "INF1DAD123", so the reader must keep an unfinished line
    // between deliveries.
    phone->send("INF1");
    phone->send("DAD123\r\n");
    // Several lines arrive in one delivery, and the empty ones between the line ends are skipped.
    phone->send("OK\r\nCAL2\r\n\r\n\r\n");
    // The s suffix keeps the length of the literal, without which the string would end at the NUL.
    phone->send("CA\0L3OAD0815\n\rCA"s);  // a NUL is dropped; the last line waits for its end
    ASSERT_TRUE(phone->drain(5s));
    EXPECT_EQ(line.reports(), (Reports{{1, K::Dialing},
                                       {1, K::Proceeding},
                                       {1, K::Ringback},
                                       {2, K::Offering},
                                       {3, K::Offering}}));
    EXPECT_EQ(line.events().back().callerID, "0815");
    // Completes the "CA" left over above: with the NUL dropped the line reads "CAL4", and a lone
    // carriage return ends it.
    phone->send("\0L4\r"s);
    ASSERT_TRUE(phone->drain(5s));
    EXPECT_EQ(line.reports().back(), (std::pair<int, K>{4, K::Offering}));
}

TEST_F(MessageParserTest, LinesLongerThanTheBufferAreDiscardedWhole)
{
    // 2052 characters exceed the buffer, and the rest of such a line must not be taken for a new
    // one.
    phone->send("CAL4" + std::string(2048, 'x') + "\r\n");
    phone->send("CAL6" + std::string(1019, 'x') + "\r\n");  // 1023 characters: still a line
    // 4 + 1020 gives 1024 characters, one more than the longest line accepted. Discarding ends at
    // the carriage return, so "CAL8" is read normally.
    phone->send("CAL7" + std::string(1020, 'x') + "\rCAL8\r");
    ASSERT_TRUE(phone->drain(5s));
    EXPECT_EQ(line.reports(), (Reports{{6, K::Offering}, {8, K::Offering}}));
}

TEST_F(MessageParserTest, GarbageNeverCrashesAndLaterLinesStillParse)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(20261218);
    std::string garbage;
    for (int i = 0; i < 20000; ++i)
        garbage.push_back(static_cast<char>(random() & 0xFF));
    // Sends 29 pieces, the last one of 400 bytes, so lines in the garbage may be split across
    // deliveries.
    for (std::size_t at = 0; at < garbage.size(); at += 700)
        phone->send(garbage.substr(at, 700));
    // The leading line end closes whatever the garbage left open; otherwise the version text would
    // be appended to it.
    phone->send("\r\n9.9 after garbage\r\n");
    ASSERT_TRUE(phone->drain(10s));
    EXPECT_EQ(device.phoneVersion(), "9.9 after garbage");
}

TEST_F(MessageParserTest, NothingIsReportedWithoutLine)
{
    // Without a line the message must leave the device's own table alone as well, so the reference
    // stays free.
    device.setLine(nullptr);
    feed({"CAL1OAD0815", "3.5"});
    EXPECT_TRUE(line.reports().empty());
    EXPECT_FALSE(device.referenceInUse(1));
}

}  // namespace
