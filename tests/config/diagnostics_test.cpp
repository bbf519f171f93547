// Diagnostics: the rate limit, severities and categories, and the message
// for each line value the provider cannot build, as its start-up reads it.
#include "config/config_key.h"
#include "config/diagnostics.h"

#include "diagnostics_recorder.h"
#include "prefix_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(Diagnostics, OneEntryPerProblemAndPlaceAMinute)
{
    DiagnosticsRecorder recorder;
    std::chrono::steady_clock::time_point now{};
    setDiagnosticClock([&now] { return now; });

    for (int i = 0; i < 5; ++i)
        reportPortOpenFailed("COM1", "it leads nowhere");  // a flapping cable
    reportPortOpenFailed("COM2", "it leads nowhere");      // another place
    reportTelephoneSilent("COM1");                         // another problem
    now += 59s;
    reportPortOpenFailed("COM1", "it leads nowhere");
    now += 1s;
    reportPortOpenFailed("COM1", "it leads nowhere");

    const std::vector<Diagnostic> reports = recorder.reports();
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].where, "COM1");
    EXPECT_EQ(reports[0].text, "COM1 cannot be opened: it leads nowhere. The line stays closed.");
    EXPECT_EQ(reports[1].where, "COM2");
    EXPECT_EQ(reports[2].event, DiagnosticEvent::TelephoneSilent);
    EXPECT_EQ(reports[3].event, DiagnosticEvent::PortOpenFailed);
}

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
    EXPECT_EQ(categoryOf(DiagnosticEvent::LineValueMissing), DiagnosticCategory::Configuration);
    EXPECT_EQ(categoryOf(DiagnosticEvent::PortOpenFailed), DiagnosticCategory::SerialPort);
    EXPECT_EQ(categoryOf(DiagnosticEvent::TelephoneSilent), DiagnosticCategory::Telephone);
}

class LineValueDiagnostics : public PrefixTest {};

TEST_F(LineValueDiagnostics, EachLineTheProviderCannotBuildSaysWhy)
{
    RegistryKey key = RegistryKey::create(kConfigKey);
    ASSERT_TRUE(key.writeDword("NumLines", 5));
    ASSERT_TRUE(key.writeString("Line0", "Office,COM1,21"));
    ASSERT_TRUE(key.writeString("Line1", "Front,COM10,22"));
    ASSERT_TRUE(key.writeString("Line2", "Long," + std::string(300, 'x')));
    ASSERT_TRUE(key.writeDword("Line3", 7));
    // Line4 missing.

    struct Case {
        DiagnosticEvent event;
        const char* text;
    };
    const Case cases[] = {
        {DiagnosticEvent::LinePortUnusable, "Line1: port 'COM10' is not COM1\u2013COM9"},
        {DiagnosticEvent::LineValueTooLong,
         "Line2 is 306 bytes long; a line value takes at most 256 bytes"},
        {DiagnosticEvent::LineValueNotText, "Line3 is not a text value (REG_SZ)"},
        {DiagnosticEvent::LineValueMissing, "Line4 is missing but NumLines is 5"},
    };
    DiagnosticsRecorder recorder;
    const RegistryKey reader = openConfigKeyForReading(nullptr);
    EXPECT_TRUE(readConfiguredLine(nullptr, reader, 0, 5).buildable());
    for (std::uint32_t i = 1; i < 5; ++i)
        EXPECT_FALSE(readConfiguredLine(nullptr, reader, i, 5).buildable());

    const std::vector<Diagnostic> reports = recorder.reports();
    ASSERT_EQ(reports.size(), std::size(cases));
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].event, cases[i].event);
        EXPECT_EQ(reports[i].text, cases[i].text);
        EXPECT_EQ(reports[i].where, "Line" + std::to_string(i + 1));
    }
}

}  // namespace
