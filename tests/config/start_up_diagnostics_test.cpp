// The provider's start-up with a line it cannot build: the provider starts
// with every line, and the report says which line and why.
#include "provider/at_phone_provider.h"
#include "zk2_version.h"

#include "diagnostics_recorder.h"
#include "prefix_fixture.h"

#include <gtest/gtest.h>

namespace {

// Starts an AtPhoneProvider from registry text that each test writes to system.reg, then compares
// the reports a DiagnosticsRecorder collected on the way. The registry text has to be written, and
// the recorder has to exist, before TSPI_providerInit runs. Both tests expect init to return 0
// even with an unusable line, so the trouble shows in the reports alone.
void CALLBACK noCompletion(DRV_REQUESTID, LONG) {}

class StartUpDiagnostics : public PrefixTest {};

TEST_F(StartUpDiagnostics, ALineThatCannotBeBuiltIsReportedOnceAndTheProviderStarts)
{
    const std::string section =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\TSPINTERFACE\\ZervalisK2]\r\n";
    struct Case {
        std::string values;
        DiagnosticEvent event;
        std::string text;
    };
    // The first case gives values for Line0 to Line2 while NumLines is 4, so index 3 is the one
    // without a value. In the second, only the space after COM1 makes the port unusable, which is
    // why the expected text quotes the port.
    const Case cases[] = {
        {"\"NumLines\"=dword:00000004\r\n\"Line0\"=\"A,COM1,1\"\r\n\"Line1\"=\"B,COM2,2\"\r\n"
         "\"Line2\"=\"C,COM3,3\"\r\n",
         DiagnosticEvent::LineValueMissing, "Line3 is missing but NumLines is 4"},
        {"\"NumLines\"=dword:00000003\r\n\"Line0\"=\"A,COM1,1\"\r\n\"Line1\"=\"B,COM2,2\"\r\n"
         "\"Line2\"=\"C,COM1 ,3\"\r\n",
         DiagnosticEvent::LinePortUnusable,
         "Line2: port 'COM1 ' is not a COM port: type COM and a number from 1 to 255 without a "
         "leading zero, such as COM5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile("system.reg", section + c.values);
        // A new recorder for each case keeps the count below to one start.
        DiagnosticsRecorder recorder;
        AtPhoneProvider provider(nullptr);
        DWORD options = 0;
        EXPECT_EQ(provider.TSPI_providerInit(0x00020000, 1, 0, 0, 0, 0, &noCompletion, &options),
                  0);
        const std::vector<Diagnostic> reports = recorder.reports();
        // Exactly two reports: one for the bad line, then the start. The check is fatal because
        // the indexes below need both.
        ASSERT_EQ(reports.size(), 2u);
        EXPECT_EQ(reports[0].event, c.event);
        EXPECT_EQ(reports[0].text, c.text);
        EXPECT_EQ(reports[1].event, DiagnosticEvent::ProviderStarted);
    }
}

// Every start tells which build runs and what it serves, also a second one
// right after the first (a restarted telephony service).
TEST_F(StartUpDiagnostics, EachStartIsLoggedWithTheVersionAndTheLines)
{
    // COM0 lies below the lowest port number, 1, yet Line2 still counts among the 3 lines of the
    // start report.
    writeFile("system.reg",
              "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\TSPINTERFACE\\ZervalisK2]"
              "\r\n\"NumLines\"=dword:00000003\r\n\"Line0\"=\"Front desk,COM3,21\"\r\n"
              "\"Line1\"=\"Fax,COM12,22\"\r\n\"Line2\"=\"Back,COM0,23\"\r\n");
    // One recorder spans both starts, while each provider is destroyed before the next is built.
    DiagnosticsRecorder recorder;
    for (int start = 0; start < 2; ++start) {
        AtPhoneProvider provider(nullptr);
        DWORD options = 0;
        EXPECT_EQ(provider.TSPI_providerInit(0x00020000, 1, 0, 0, 0, 0, &noCompletion, &options),
                  0);
    }
    std::vector<Diagnostic> starts;
    for (const Diagnostic& report : recorder.reports()) {
        // Other reports, such as one for the unusable port, are left out here.
        if (report.event == DiagnosticEvent::ProviderStarted)
            starts.push_back(report);
    }
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].text, "Zervalis K2i " ZK2_FILE_VERSION_TEXT
                              " started with 3 lines: Line0 \"Front desk\" on COM3, Line1 "
                              "\"Fax\" on COM12, Line2 (not usable).");
    EXPECT_EQ(starts[1].text, starts[0].text);
    // Plain numbers instead of enumerator names, so that renumbering an event or a category fails
    // here.
    EXPECT_EQ(static_cast<int>(starts[0].event), 400);
    EXPECT_EQ(severityOf(starts[0].event), DiagnosticSeverity::Information);
    EXPECT_EQ(static_cast<int>(categoryOf(starts[0].event)), 4);
}

}  // namespace
