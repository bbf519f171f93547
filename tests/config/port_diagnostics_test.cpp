// What a line that cannot reach its telephone reports: the port that does
// not open (missing, dangling link, held by another program, refused) and a
// telephone that does not answer when the link opens.
#include "link/at_phone_device.h"
#include "port/serial_connection.h"
#include "tests/link/link_fixtures.h"
#include "tests/port/pty_telephone.h"

#include "diagnostics_recorder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each test puts COM1 into one state in which it cannot be opened, then compares the whole text of
// the resulting diagnostic. The fixture's telephone supplies the port and its link, the recorder
// collects what is reported, and openFails() ties them together by making one failing open. The
// last test leaves the fixture out: there the link's open fails because the telephone is silent.
class PortDiagnostics : public ::testing::Test {
protected:
    // Opens COM1 as a line does and gives the one report it made.
    Diagnostic openFails()
    {
        SerialConnection connection(nullptr, nullptr, "COM1", "9600", "None", "8", "1", "Hardware");
        // EXPECT rather than ASSERT, since ASSERT's bare return does not compile in a function
        // that returns a value.
        EXPECT_EQ(connection.open(), 0u);
        const std::vector<Diagnostic> reports = recorder.reports();
        EXPECT_EQ(reports.size(), 1u);
        // With no report, an empty Diagnostic lets the caller's comparisons fail instead of
        // reading past the vector.
        return reports.empty() ? Diagnostic{} : reports.back();
    }

    std::string link() const { return telephone.prefix() + "/dosdevices/com1"; }

    PtyTelephone telephone;
    DiagnosticsRecorder recorder;
};

TEST_F(PortDiagnostics, AMissingPortSaysThatItLeadsNowhere)
{
    telephone.mapPort(1, "");
    const Diagnostic d = openFails();
    EXPECT_EQ(d.event, DiagnosticEvent::PortOpenFailed);
    EXPECT_EQ(d.where, "COM1");
    EXPECT_EQ(d.text, "COM1 cannot be opened: it leads nowhere: there is no " + link() +
                          " (No such file or directory). The line stays closed.");
}

TEST_F(PortDiagnostics, ADanglingLinkNamesTheMissingDevice)
{
    telephone.mapPort(1, "/dev/ttyUSB97");
    EXPECT_EQ(openFails().text, "COM1 cannot be opened: it leads to /dev/ttyUSB97, which is "
                                "missing (the link " +
                                    link() +
                                    " dangles) (No such file or directory). The line stays "
                                    "closed.");
}

TEST_F(PortDiagnostics, APortHeldByAnotherProgramSaysSo)
{
    // The holder must stay open across openFails(), and its own open must report nothing, or the
    // count of one there fails.
    SerialConnection holder(nullptr, nullptr, "COM1", "9600", "None", "8", "1", "Hardware");
    ASSERT_EQ(holder.open(), 1u);
    EXPECT_EQ(openFails().text, "COM1 cannot be opened: it leads to " + telephone.slavePath() +
                                    ", which is in use by another program (Device or resource "
                                    "busy). The line stays closed.");
    holder.close();
}

TEST_F(PortDiagnostics, APortWithoutAccessSaysAccessDenied)
{
    // Root passes the permission check, so mode 0 would not refuse the open.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens any device";
    ASSERT_EQ(::chmod(telephone.slavePath().c_str(), 0), 0);
    EXPECT_EQ(openFails().text, "COM1 cannot be opened: it leads to " + telephone.slavePath() +
                                    ", access denied (Permission denied). The line stays "
                                    "closed.");
}

TEST(TelephoneDiagnostics, ATelephoneThatDoesNotAnswerAtOpenIsReported)
{
    // Recording starts before the station exists, so the report made during open() is caught.
    DiagnosticsRecorder recorder;
    linktest::LinkStation station;  // its telephone answers nothing
    // Non-zero is the failure here, whereas SerialConnection::open() above returns 0 for it.
    EXPECT_NE(station.device.open(), 0);
    const std::vector<Diagnostic> reports = recorder.reports();
    // ASSERT ends the test before reports[0] is read from an empty vector.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].event, DiagnosticEvent::TelephoneSilent);
    EXPECT_EQ(reports[0].where, "COM1");
    EXPECT_NE(reports[0].text.find("does not answer"), std::string::npos);
}

}  // namespace
