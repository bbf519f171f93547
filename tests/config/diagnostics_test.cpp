// Diagnostics: the rate limit, severities and categories, and the message
// for each line value the provider cannot build, as its start-up reads it.
#include "config/config_key.h"
#include "config/diagnostics.h"

#include "diagnostics_recorder.h"
#include "prefix_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Eight reports of a failed open and one of a silent telephone come down to four entries: the
// first for COM1, the one for COM2, the silence, and COM1 again once a minute has passed.
TEST(Diagnostics, OneEntryPerProblemAndPlaceAMinute)
{
    DiagnosticsRecorder recorder;
    // The clock reads this variable by reference, so advancing it moves the time the limiter sees
    // and the test needs no waiting.
    std::chrono::steady_clock::time_point now{};
    setDiagnosticClock([&now] { return now; });

    for (int i = 0; i < 5; ++i)
        reportPortOpenFailed("COM1", "it leads nowhere");  // a flapping cable
    reportPortOpenFailed("COM2", "it leads nowhere");      // another place
    reportTelephoneSilent("COM1");                         // another problem
    // One second short of the minute, so the next report is held back; the second added after it
    // makes exactly 60 s, which is enough.
    now += 59s;
    reportPortOpenFailed("COM1", "it leads nowhere");
    now += 1s;
    reportPortOpenFailed("COM1", "it leads nowhere");

    const std::vector<Diagnostic> reports = recorder.reports();
    // An assertion, because the indexing below needs the four entries to exist.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].where, "COM1");
    EXPECT_EQ(reports[0].text, "COM1 cannot be opened: it leads nowhere. The line stays closed.");
    EXPECT_EQ(reports[1].where, "COM2");
    // The silence was reported for COM1 at the same moment as its failed open, so the limit goes
    // by problem and place together, not by place alone.
    EXPECT_EQ(reports[2].event, DiagnosticEvent::TelephoneSilent);
    EXPECT_EQ(reports[3].event, DiagnosticEvent::PortOpenFailed);
}

// The two reports are different events, so the rate limit does not come into play and no test
// clock is needed.
TEST(Diagnostics, ErrorsAsErrorsAndARestoredConnectionAsInformation)
{
    DiagnosticsRecorder recorder;
    reportConnectionLost("COM3", "the device was unplugged");
    reportConnectionRestored("COM3");
    const std::vector<Diagnostic> reports = recorder.reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(severityOf(reports[0].event), DiagnosticSeverity::Error);
    EXPECT_EQ(severityOf(reports[1].event), DiagnosticSeverity::Information);
    EXPECT_EQ(reports[1].text, "The connection to the telephone on COM3 is restored.");
    // Categories follow from the event alone, so they can be asked for without reporting anything.
    EXPECT_EQ(categoryOf(DiagnosticEvent::LineValueMissing), DiagnosticCategory::Configuration);
    EXPECT_EQ(categoryOf(DiagnosticEvent::PortOpenFailed), DiagnosticCategory::SerialPort);
    EXPECT_EQ(categoryOf(DiagnosticEvent::TelephoneSilent), DiagnosticCategory::Telephone);
}

// The last entry for a place tells how things stand: a change of state is
// never held back, only a repeat of the same state within a minute.
TEST(Diagnostics, AChangeOfStateIsAlwaysLogged)
{
    // Three reports for one place within 10 s, each reversing the one before it, and all three are
    // expected in the log.
    DiagnosticsRecorder recorder;
    std::chrono::steady_clock::time_point now{};
    setDiagnosticClock([&now] { return now; });

    reportConnectionLost("COM1", "the device was unplugged");
    now += 5s;
    reportConnectionRestored("COM1");
    now += 5s;
    // Same event, place and text as the first report 10 s earlier. It would count as a repeat if
    // the restored connection did not lie between them.
    reportConnectionLost("COM1", "the device was unplugged");

    const std::vector<Diagnostic> reports = recorder.reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].event, DiagnosticEvent::ConnectionLost);
    EXPECT_EQ(reports[1].event, DiagnosticEvent::ConnectionRestored);
    EXPECT_EQ(reports[2].event, DiagnosticEvent::ConnectionLost);
    for (const Diagnostic& d : reports)
        EXPECT_EQ(d.where, "COM1");
}

// COM1 is reported lost at 0, 10, 59 and 60 s and logged at 0 and 60. COM2 is lost at 10 s and
// restored twice at 59 s, where the first is logged as a change and the second held back as a
// repeat.
TEST(Diagnostics, ARepeatOfTheSameStateIsLoggedOnceAMinute)
{
    DiagnosticsRecorder recorder;
    std::chrono::steady_clock::time_point now{};
    setDiagnosticClock([&now] { return now; });

    reportConnectionLost("COM1", "the device was unplugged");
    now += 10s;
    reportConnectionLost("COM1", "the device was unplugged");  // held back
    reportConnectionLost("COM2", "the device was unplugged");  // another place
    now += 49s;
    reportConnectionLost("COM1", "the device was unplugged");  // 59 s: held back
    reportConnectionRestored("COM2");
    reportConnectionRestored("COM2");  // held back
    // 60 s after the entry at 0. The reports held back at 10 and 59 s did not restart the minute;
    // otherwise a steady fault would be logged once and then not again.
    now += 1s;
    reportConnectionLost("COM1", "the device was unplugged");  // a minute: logged again

    const std::vector<Diagnostic> reports = recorder.reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].where, "COM1");
    EXPECT_EQ(reports[1].where, "COM2");
    EXPECT_EQ(reports[2].event, DiagnosticEvent::ConnectionRestored);
    EXPECT_EQ(reports[2].where, "COM2");
    EXPECT_EQ(reports[3].event, DiagnosticEvent::ConnectionLost);
    EXPECT_EQ(reports[3].where, "COM1");
}

// Losses are reported at 0, 30, 60 and 90 s with a restored connection at 0 s. Those at 0, 30 and
// 90 s are logged.
TEST(Diagnostics, ARepeatAfterAChangeCountsFromItsOwnLastEntry)
{
    DiagnosticsRecorder recorder;
    std::chrono::steady_clock::time_point now{};
    setDiagnosticClock([&now] { return now; });

    reportConnectionLost("COM1", "gone");
    reportConnectionRestored("COM1");
    reportConnectionRestored("COM1");  // a repeat: held back
    now += 30s;
    reportConnectionLost("COM1", "gone");  // a change: logged
    // Now at 60 s, a full minute after the first loss. The minute runs from the latest logged loss
    // at 30 s, though, so this report is still a repeat.
    now += 30s;
    reportConnectionLost("COM1", "gone");  // 30 s after the last loss: held back
    now += 30s;
    reportConnectionLost("COM1", "gone");  // a minute after it: logged

    const std::vector<Diagnostic> reports = recorder.reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].event, DiagnosticEvent::ConnectionLost);
    EXPECT_EQ(reports[1].event, DiagnosticEvent::ConnectionRestored);
    EXPECT_EQ(reports[2].event, DiagnosticEvent::ConnectionLost);
    EXPECT_EQ(reports[3].event, DiagnosticEvent::ConnectionLost);
}

// Two kinds of report share the event RequestUnanswered here, and each is limited separately for a
// line. Six reports in the same moment and one a minute later give four entries.
TEST(Diagnostics, ARequestTheTelephoneDidNotAnswerIsAWarningOnceALineAMinute)
{
    DiagnosticsRecorder recorder;
    std::chrono::steady_clock::time_point now{};
    setDiagnosticClock([&now] { return now; });

    reportRequestUnanswered("Line0", "COM1", "lineMakeCall", 10);
    reportLateAnswerReleased("Line0", "COM1", 3);               // its own kind
    // Another request than before, but the name of the request does not count for the limit: Line0
    // already has an entry of this kind.
    reportRequestUnanswered("Line0", "COM1", "lineDrop", 10);   // the same line: held back
    reportLateAnswerReleased("Line0", "COM1", 4);               // held back
    reportRequestUnanswered("Line1", "COM2", "lineAnswer", 5);  // another line
    // Exactly a minute after the first entry. The entry that follows names lineDrop, the request
    // reported now, not the one that was held back.
    now += 60s;
    reportRequestUnanswered("Line0", "COM1", "lineDrop", 10);

    const std::vector<Diagnostic> reports = recorder.reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].event, DiagnosticEvent::RequestUnanswered);
    EXPECT_EQ(reports[0].text,
              "Line0 (COM1): the telephone did not answer lineMakeCall within 10 s");
    EXPECT_EQ(reports[1].event, DiagnosticEvent::RequestUnanswered);
    EXPECT_EQ(reports[1].text, "Line0 (COM1): the telephone named call reference 3 after "
                               "lineMakeCall had failed; the call was released");
    // Both have the same event, so it is the differing place that keeps one from holding back the
    // other.
    EXPECT_NE(reports[1].where, reports[0].where);
    EXPECT_EQ(reports[2].text, "Line1 (COM2): the telephone did not answer lineAnswer within 5 s");
    EXPECT_EQ(reports[3].text, "Line0 (COM1): the telephone did not answer lineDrop within 10 s");
    // The number is fixed because the message table is looked up by it: the low part of 0x8000012F
    // is 0x12F, which is 303. Renumbering the enumeration would detach the event from its text.
    EXPECT_EQ(static_cast<int>(DiagnosticEvent::RequestUnanswered), 303);
    EXPECT_EQ(severityOf(DiagnosticEvent::RequestUnanswered), DiagnosticSeverity::Warning);
    EXPECT_EQ(categoryOf(DiagnosticEvent::RequestUnanswered), DiagnosticCategory::Telephone);
}

// Adds nothing to the fixture; it gives the tests on line values a suite name of their own.
class LineValueDiagnostics : public PrefixTest {};

// A baud rate or format the dialog does not offer still builds the line, and
// is named once, as a warning of the configuration.
TEST_F(LineValueDiagnostics, AnUnusualSettingBuildsAndIsNamedOnceAsAWarning)
{
    // Line0 is an ordinary line for comparison. Line1 differs in its baud rate, 9601, which is the
    // one thing expected to be reported.
    RegistryKey key = RegistryKey::create(kConfigKey);
    ASSERT_TRUE(key.writeDword("NumLines", 2));
    ASSERT_TRUE(key.writeString("Line0", "Office,COM1,21,9600,8N1,"));
    ASSERT_TRUE(key.writeString("Line1", "Front,COM12,22,9601,8N1,"));
    // Created after the values are written, so what it records comes from reading them.
    DiagnosticsRecorder recorder;
    const RegistryKey reader = openConfigKeyForReading(nullptr);
    // Reads both lines twice, as repeated start-ups would. The second round gives the same result
    // but no second entry.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(readConfiguredLine(nullptr, reader, 0, 2).buildable());
        const LineValue value = readConfiguredLine(nullptr, reader, 1, 2);
        EXPECT_TRUE(value.buildable());
        EXPECT_EQ(value.settings->baudRate, "9601");  // passed through as stored
    }
    const std::vector<Diagnostic> reports = recorder.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].event, DiagnosticEvent::LineSettingUnusual);
    EXPECT_EQ(static_cast<int>(reports[0].event), 104);
    // The place is the name of the registry value, not the COM port, since that is where the
    // setting has to be corrected.
    EXPECT_EQ(reports[0].where, "Line1");
    EXPECT_EQ(reports[0].text, "Line1: baud rate 9601 is not one of 300, 600, 1200, 2400, 4800, "
                               "9600, 19200, 38400; the port may run at another speed");
    EXPECT_EQ(severityOf(DiagnosticEvent::LineSettingUnusual), DiagnosticSeverity::Warning);
    EXPECT_EQ(categoryOf(DiagnosticEvent::LineSettingUnusual), DiagnosticCategory::Configuration);
}

// Line0 can be built and Line1 to Line4 each fail for a different reason, so one pass gives four
// entries in line order.
TEST_F(LineValueDiagnostics, EachLineTheProviderCannotBuildSaysWhy)
{
    RegistryKey key = RegistryKey::create(kConfigKey);
    ASSERT_TRUE(key.writeDword("NumLines", 5));
    // Three fields are enough: the missing baud rate and format do not keep the line from being
    // built, nor do they cause a report.
    ASSERT_TRUE(key.writeString("Line0", "Office,COM1,21"));
    ASSERT_TRUE(key.writeString("Line1", "Front,COM0,22"));
    // "Long," has 5 characters and 300 follow, which with the terminator makes the 306 bytes named
    // in the message.
    ASSERT_TRUE(key.writeString("Line2", "Long," + std::string(300, 'x')));
    // A number stored under the name of a line. It is told apart from a missing value, so the
    // message can name the wrong type.
    ASSERT_TRUE(key.writeDword("Line3", 7));
    // Line4 missing.

    struct Case {
        DiagnosticEvent event;
        const char* text;
    };
    // In the order in which the lines are read, so entry i belongs to Line i + 1.
    const Case cases[] = {
        {DiagnosticEvent::LinePortUnusable,
         "Line1: port 'COM0' is not a COM port: type COM and a number from 1 to 255 without a "
         "leading zero, such as COM5"},
        {DiagnosticEvent::LineValueTooLong,
         "Line2 is 306 bytes long; a line value takes at most 256 bytes"},
        {DiagnosticEvent::LineValueNotText, "Line3 is not a text value (REG_SZ)"},
        {DiagnosticEvent::LineValueMissing, "Line4 is missing but NumLines is 5"},
    };
    DiagnosticsRecorder recorder;
    const RegistryKey reader = openConfigKeyForReading(nullptr);
    // The last argument is the line count, which the message for a missing value quotes: "Line4 is
    // missing but NumLines is 5".
    EXPECT_TRUE(readConfiguredLine(nullptr, reader, 0, 5).buildable());
    for (std::uint32_t i = 1; i < 5; ++i)
        EXPECT_FALSE(readConfiguredLine(nullptr, reader, i, 5).buildable());

    const std::vector<Diagnostic> reports = recorder.reports();
    // Stops the test when the counts differ, since the loop indexes both lists together. It also
    // shows that Line0 reported nothing.
    ASSERT_EQ(reports.size(), std::size(cases));
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].event, cases[i].event);
        EXPECT_EQ(reports[i].text, cases[i].text);
        EXPECT_EQ(reports[i].where, "Line" + std::to_string(i + 1));
    }
}

}  // namespace
