// The commands the link writes for each request, and the checks made first.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "link/at_phone_device.h"
#include "link/message_tables.h"
#include "tests/link/link_fixtures.h"

using namespace linktest;

namespace {

// Fixture over LinkStation, which supplies the device, line, telephone and test calls. Opening the
// link is left to the tests through openLink, since several requests are checked without it.
class CommandTest : public ::testing::Test, protected LinkStation {
protected:
    // Opens the link against a telephone that identifies itself as `firmware`.
    void openLink(const std::string& firmware = "3.5")
    {
        // The answer is set before open, so an identification request written while opening finds
        // its reply; drain then waits until it has been delivered.
        answerIdentification(firmware);
        ASSERT_EQ(device.open(), 0);
        ASSERT_TRUE(phone->drain(5s));
    }
};

using CallOf = std::function<AtPhoneCall*(int reference)>;

// One request and the state it is made in: `before` goes through feed, then `request` picks its
// calls by reference.
struct CommandCase {
    // Becomes the last part of the gtest name, so it must be unique among the rows and made of
    // letters and digits.
    const char* name;
    std::vector<std::string> before;  // messages that set up the telephone's calls
    std::function<LONG(AtPhoneDevice&, const CallOf& call)> request;
    std::string written;  // the bytes, CR LF included
};

class CommandBytesTest : public CommandTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandBytesTest, WritesExactly)
{
    // Fed before the count is taken, so whatever these messages make the link write is not charged
    // to the request.
    feed(GetParam().before);
    const auto before = phone->writes().size();
    ASSERT_EQ(GetParam().request(device, [this](int reference) { return testCall(reference); }), 0);
    const auto writes = phone->writes();
    ASSERT_EQ(writes.size(), before + 1);
    EXPECT_EQ(writes.back().bytes, GetParam().written);
}

// The state fed first picks the command. With nothing fed makeCall writes $CAL, but after CAL1 and
// SPS1 the same request writes $CON. Answering 3 writes $ANS3, or $ALT while 1 is connected.
// Reference and digits join without a separator: redirecting 4 to 200 gives AT$RED4200. Dropping
// conference 9 releases 2, the reference its set-up message INF2PDP carried.
const CommandCase kCommands[] = {
    {"CallWhenIdle",
     {},
     [](AtPhoneDevice& d, const CallOf& call) { return d.makeCall(call(0), "123"); },
     "AT$CAL123\r\n"},
    {"ConsultWhenCallInUse",
     {"CAL1", "SPS1"},
     [](AtPhoneDevice& d, const CallOf& call) { return d.makeCall(call(0), "123"); },
     "AT$CON123\r\n"},
    {"Dial",
     {},
     [](AtPhoneDevice& d, const CallOf& call) { return d.dial(call(0), "4711"); },
     "AT$CAL4711\r\n"},
    {"AnswerWhenNoneConnected",
     {"CAL3"},
     [](AtPhoneDevice& d, const CallOf& call) { return d.answer(call(3)); },
     "AT$ANS3\r\n"},
    {"AnswerWhileAnotherConnected",
     {"CAL1", "SPS1", "CAL3"},
     [](AtPhoneDevice& d, const CallOf& call) { return d.answer(call(3)); },
     "AT$ALT\r\n"},
    {"Redirect",
     {"CAL4"},
     [](AtPhoneDevice& d, const CallOf& call) { return d.redirect(call(4), "200"); },
     "AT$RED4200\r\n"},
    {"Drop",
     {"CAL2", "SPS2"},
     [](AtPhoneDevice& d, const CallOf& call) { return d.drop(call(2)); },
     "AT$REL2\r\n"},
    {"DropConferenceByItsOwnReference",
     {"CAL0", "SPS0", "USE1", "SPS1", "REL0", "INF2PDPKonf. eingerichtet"},
     [](AtPhoneDevice& d, const CallOf& call) { return d.drop(call(9)); },
     "AT$REL2\r\n"},
    {"SetupTransfer",
     {},
     [](AtPhoneDevice& d, const CallOf& call) { return d.setupTransfer(call(1), call(0)); },
     "AT$CON\r\n"},
    {"PrepareAddToConference",
     {},
     [](AtPhoneDevice& d, const CallOf& call) {
         return d.prepareAddToConference(call(9), call(0));
     },
     "AT$CON\r\n"},
    {"SwapHold",
     {},
     [](AtPhoneDevice& d, const CallOf& call) { return d.swapHold(call(1), call(2)); },
     "AT$ALT\r\n"},
    {"CompleteTransfer",
     {},
     [](AtPhoneDevice& d, const CallOf& call) { return d.completeTransfer(call(1), call(2)); },
     "AT$TRA\r\n"},
    {"LongestDigits",
     {},
     [](AtPhoneDevice& d, const CallOf& call) {
         // 71 digits are the most accepted, 6 + 71 + 2 = 79 bytes with AT$CAL and CR LF;
         // RefusalsWriteNothing shows 72 refused.
         return d.dial(call(0), std::string(71, '9').c_str());
     },
     "AT$CAL" + std::string(71, '9') + "\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Requests, CommandBytesTest, ::testing::ValuesIn(kCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// Refused requests answer at once and write nothing.
TEST_F(CommandTest, RefusalsWriteNothing)
{
    // Call 1 is connected and later released, and the set-up message then joins it with call 2,
    // which makes 2 a member whose drop must be refused.
    feed({"CAL1", "SPS1", "USE2", "INF2DAD200", "SPS2", "REL1",
          "INF2PDPKonf. eingerichtet"});  // 2 and the kept 10 conferenced
    // The line's lookups by reference do not search the adopted test calls, so call 5 is entered
    // here as well.
    line.setCall(5, LINECALLSTATE_CONNECTED);
    const auto before = phone->writes().size();
    AtPhoneCall* held = testCall(5, LINECALLSTATE_ONHOLD);
    AtPhoneCall* connected = testCall(5);
    // The requests run while this array is initialised, in the order written, as braces guarantee;
    // the loop below just compares. The row with a line end matters because CR LF inside the
    // digits would end the command early and leave AT$TRA as a command of its own.
    const struct {
        const char* name;
        LONG result;
        LONG expected;
    } cases[] = {
        {"hold", device.hold(connected), PHONEERR_OPERATIONUNAVAIL},
        {"unhold", device.unhold(connected), PHONEERR_OPERATIONUNAVAIL},
        {"accept", device.accept(connected), PHONEERR_OPERATIONUNAVAIL},
        {"makeCall without call", device.makeCall(nullptr, "1"), PHONEERR_OPERATIONFAILED},
        {"dial of held call", device.dial(held, "1"), PHONEERR_OPERATIONFAILED},
        {"dial without call", device.dial(nullptr, "1"), PHONEERR_OPERATIONFAILED},
        {"answer of call not offered", device.answer(connected), PHONEERR_OPERATIONFAILED},
        {"drop of conference member", device.drop(testCall(2)), PHONEERR_OPERATIONFAILED},
        {"drop without call", device.drop(nullptr), PHONEERR_OPERATIONFAILED},
        {"redirect without call", device.redirect(nullptr, "1"), PHONEERR_OPERATIONFAILED},
        {"swapHold with one call", device.swapHold(connected, nullptr), PHONEERR_OPERATIONFAILED},
        {"setupTransfer with one call", device.setupTransfer(connected, nullptr),
         PHONEERR_OPERATIONFAILED},
        {"prepareAdd with one call", device.prepareAddToConference(nullptr, connected),
         PHONEERR_OPERATIONFAILED},
        {"completeTransfer with one call", device.completeTransfer(nullptr, connected),
         PHONEERR_OPERATIONFAILED},
        {"addToConference not to the conference", device.addToConference(connected, testCall(6)),
         PHONEERR_OPERATIONFAILED},
        {"completeTransferAsConference without new call",
         device.completeTransferAsConference(connected, connected, nullptr),
         PHONEERR_OPERATIONFAILED},
        {"digits too long", device.dial(connected, std::string(72, '9').c_str()),
         PHONEERR_OPERATIONFAILED},
        {"digits with a line end", device.dial(connected, "12\r\nAT$TRA"),
         PHONEERR_OPERATIONFAILED},
        {"redirect with a control character", device.redirect(connected, "1\x01"),
         PHONEERR_OPERATIONFAILED},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result, c.expected) << c.name;
    EXPECT_EQ(phone->writes().size(), before);
}

TEST_F(CommandTest, RequestWithoutConnectionAnswersMinusOne)
{
    // The null argument leaves the device without a connection. makeCall and drop then answer -1,
    // while hold answers unavailable just as it does with a connection.
    AtPhoneDevice unconnected(nullptr, &line);
    AtPhoneCall* call = testCall(0);
    EXPECT_EQ(unconnected.makeCall(call, "123"), -1);
    EXPECT_EQ(unconnected.drop(call), -1);
    EXPECT_EQ(unconnected.hold(call), PHONEERR_OPERATIONUNAVAIL);
}

// A command the writer cannot write fails its request, as a refusal would.
TEST_F(CommandTest, FailedWriteFailsTheRequest)
{
    feed({"CAL3"});
    line.clear();
    phone->failWrites = true;
    // 0 says that the request was taken; the failed write shows up later as a report for the same
    // reference.
    EXPECT_EQ(device.dial(testCall(0), "1"), 0);
    EXPECT_EQ(device.drop(testCall(3)), 0);
    ASSERT_TRUE(device.flushCommands(10s));
    EXPECT_EQ(line.reports(),
              (Reports{{0, PhoneEventKind::DialFailed}, {3, PhoneEventKind::DropFailed}}));
}

// The expected values follow text order: a version lacks conferences when it sorts after "3.0" and
// before "3.5". So "3.49" does, since 4 sorts before 5, and so does "3.0a", being longer than
// "3.0", while "3.5a" already sorts after "3.5".
TEST(FirmwareCheck, OnlyVersionsBetweenThreeZeroAndThreeFiveLackConferences)
{
    const struct {
        const char* version;
        bool lacks;
    } cases[] = {
        {"3.0", false}, {"3.5", false},    {"2.9", false},  {"3.6", false},
        {"", false},    {"\xff", false},   {"3.0a", true},  {"3.2", true},
        {"3.49", true}, {"3.1 K2i", true}, {"3.5a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firmwareLacksConference(c.version), c.lacks) << c.version;
}

// The conference operations on a telephone whose firmware has no conferences,
// and with one that answers the set-up or stays silent.
class ConferenceRequestTest : public CommandTest {
protected:
    // Leaves an active conference under reference 9 and a consultation call 2. The set-up answer
    // must be in place before the request that triggers it, and calls 0 and 1 connected before
    // that.
    void SetUp() override
    {
        CommandTest::SetUp();
        openLink();
        device.setConferenceSuffix("37");
        feed({"CAL0", "SPS0", "USE1", "SPS1"});
        answer("AT$CAL3", {"REL0", "INF1PDPKonf. eingerichtet"});
        ASSERT_EQ(device.completeTransferAsConference(testCall(0), testCall(1), testCall(9)), 0);
        ASSERT_TRUE(phone->drain(5s));
        ASSERT_TRUE(device.conferenceActive());
        // Replaces the responder, so a later AT$CAL3 gets no answer unless the test installs one;
        // SilentTelephoneEndsTheWaitWithFailure relies on this.
        answerIdentification();
        feed({"USE2", "SPS2"});  // a consultation call to add
        conference = testCall(9);
        consultation = testCall(2);
    }

    AtPhoneCall* conference = nullptr;
    AtPhoneCall* consultation = nullptr;
};

TEST_F(ConferenceRequestTest, FirmwareWithoutConferencesIsUnavailable)
{
    // This line changes the firmware version the device goes by. It has to come after SetUp, which
    // needs conferences to build one; 3.2 lies between 3.0 and 3.5.
    feed({"3.2"});
    const auto before = phone->writes().size();
    EXPECT_EQ(device.addToConference(conference, consultation), PHONEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(device.completeTransferAsConference(testCall(1), consultation, conference),
              PHONEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(phone->writes().size(), before);
}

TEST_F(ConferenceRequestTest, AddToConferenceDialsSuffixAndWaitsForSetUp)
{
    answer("AT$CAL3", {"INF1PDPKonf. eingerichtet"});
    line.clear();
    EXPECT_EQ(device.addToConference(conference, consultation), 0);
    EXPECT_EQ(phone->commands().back(), "AT$CAL3");  // the suffix keeps its first character
    // The request answered 0 before its outcome was known. The set-up arrives on the telephone's
    // thread, so it is waited for; success is reported for the conference, reference 9.
    ASSERT_TRUE(line.waitForReport(9, PhoneEventKind::AddToConferenceDone, 5s));
}

TEST_F(ConferenceRequestTest, SilentTelephoneEndsTheWaitWithFailure)
{
    line.clear();
    EXPECT_EQ(device.addToConference(conference, consultation), 0);
    // Failure is reported for the consultation call, 2, not for the conference. The limit must be
    // longer than the device's own wait.
    ASSERT_TRUE(line.waitForReport(2, PhoneEventKind::AddToConferenceFailed, 10s));
    line.clear();  // the request no longer awaits the set-up
    feed({"INF1PDPKonf. eingerichtet"});
    for (const auto& report : line.reports())
        EXPECT_NE(report.second, PhoneEventKind::AddToConferenceDone);
}

TEST_F(CommandTest, CompleteTransferAsConferenceCompletesOnSetUp)
{
    openLink();
    feed({"CAL0", "SPS0", "USE1", "SPS1"});
    device.setConferenceSuffix("3");
    // REL0 comes first, so call 0 is already released when the set-up arrives on the remaining
    // reference 1.
    answer("AT$CAL3", {"REL0", "INF1PDPKonf. eingerichtet"});
    line.clear();
    EXPECT_EQ(device.completeTransferAsConference(testCall(0), testCall(1), testCall(9)), 0);
    ASSERT_TRUE(line.waitForReport(1, PhoneEventKind::CompleteTransferDone, 5s));
    ASSERT_TRUE(phone->drain(5s));
    EXPECT_TRUE(device.conferenceActive());
    EXPECT_EQ(device.pendingOperation(), 0);
}

// With no call kept the set-up only ends the wait and completes the request.
TEST_F(CommandTest, SetUpWithoutKeptCallsOnlyCompletesTheTransfer)
{
    openLink();
    device.setConferenceSuffix("3");
    answer("AT$CAL3", {"INF2PDPKonf. eingerichtet"});
    line.clear();
    EXPECT_EQ(device.completeTransferAsConference(testCall(0), testCall(1), testCall(9)), 0);
    ASSERT_TRUE(phone->drain(5s));
    // The set-up named reference 2, yet the report is for 1, the consultation call passed in.
    EXPECT_EQ(line.reports(), (Reports{{1, PhoneEventKind::CompleteTransferDone}}));
    EXPECT_FALSE(device.conferenceActive());
}

TEST_F(CommandTest, AcknowledgedConferenceCallCompletesTransfer)
{
    openLink();
    device.setConferenceSuffix("3");
    AtPhoneCall* call = testCall(0);
    AtPhoneCall* consultation = testCall(1);
    AtPhoneCall* conference = testCall(9);
    line.clear();
    EXPECT_EQ(device.completeTransferAsConference(call, consultation, conference), 0);
    // The acknowledgement must follow the command, so the write is waited for first.
    ASSERT_TRUE(device.flushCommands(5s));
    phone->sendLine("ACK2CAL");  // and never the set-up
    ASSERT_TRUE(phone->drain(5s));
    // Here the report has reference 2, as in ACK2CAL, although the consultation call is 1.
    EXPECT_EQ(line.reports(), (Reports{{2, PhoneEventKind::CompleteTransferDone}}));
    EXPECT_EQ(device.pendingOperation(), 0);
}

}  // namespace
