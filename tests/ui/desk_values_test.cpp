// The check of a deployment's LINES and TRACE (the MSI's check action and
// zk2-register configure): the reason for each kind of refused value, with
// the line it is in, and nothing read or written on the way.
#include "installer/desk_values.h"

#include "tests/config/prefix_fixture.h"

#include <gtest/gtest.h>

namespace {

class DeskValues : public PrefixTest {};

TEST_F(DeskValues, NamesTheLineAndWhyItsValueIsRefused)
{
    const struct {
        std::string lines;
        std::string trace;
        std::string reason;  // the start of what the log shows; empty: taken
    } cases[] = {
        {"Front desk,COM3,21", "", ""},
        {"Front desk,COM3,21;Fax,COM12,22,19200,7E2,5", "2", ""},
        {"", "", ""},
        {"Front desk,COM0,21", "",
         "LINES: line 0 (Front desk,COM0,21): port 'COM0' is not a COM port"},
        {"A,COM3,21;Fax,COM4,22,9600,8N3", "",
         "LINES: line 1 (Fax,COM4,22,9600,8N3): format must be one of: "},
        {"A,COM3,21,1234", "", "LINES: line 0 (A,COM3,21,1234): baud must be one of: "},
        {"A,COM3,2x", "", "LINES: line 0 (A,COM3,2x): number takes digits only"},
        {"A,COM3,21,9600,8N1,12", "",
         "LINES: line 0 (A,COM3,21,9600,8N1,12): suffix takes at most 1 digit"},
        {"Front desk,COM3", "", "LINES: line 0 (Front desk,COM3): a line is name,port,number["},
        {"A,COM3,1,9600,8N1,1,x", "", "LINES: line 0 (A,COM3,1,9600,8N1,1,x): a line is name,"},
        {",COM3,21", "", "LINES: line 0 (,COM3,21): the line has no name"},
        {"A,COM3,21;", "", "LINES: line 1 (): a line is name,"},
        {"A,COM3,21", "two", "TRACE=two is no trace level"},
        {"", "-1", "TRACE=-1 is no trace level"},
        {"", "1234567890", "TRACE=1234567890 is no trace level"},
    };
    for (const auto& c : cases) {
        const std::string reason = deskValuesProblem(c.lines, c.trace);
        if (c.reason.empty())
            EXPECT_EQ(reason, "") << c.lines << " / " << c.trace;
        else
            EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << reason;
    }
    // Checking reads and writes no configuration.
    EXPECT_FALSE(exists("system.reg"));
}

TEST_F(DeskValues, TraceLevelsAreDecimalNumbers)
{
    EXPECT_EQ(deskTraceLevel("0"), 0u);
    EXPECT_EQ(deskTraceLevel("2"), 2u);
    EXPECT_EQ(deskTraceLevel("999999999"), 999999999u);
    EXPECT_FALSE(deskTraceLevel(""));
    EXPECT_FALSE(deskTraceLevel("2 "));
}

}  // namespace
