// The dialog's editing as console commands.
#include "ui/config_dialog_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/config_dialog_texts.h"
#include "tests/config/prefix_fixture.h"

namespace {

// Drives the console form of the configuration dialog and compares its answers with the expected
// text. The fixture seeds two lines under kConfigKey, and commands() builds a console whose
// connection test records its arguments and returns result_ instead of opening a port. Edits
// collect in the console's model until a save command writes them, so the tests read the registry
// key again to see what was stored and ask model() for what was not. An accepted edit answers with
// an empty string, a refused one with the reason.
struct TestedPort {
    std::string port, baudRate, format;
};

class ConfigDialogCommandsTest : public PrefixTest {
protected:
    // A stored line holds name, port, number, baud rate, format and suffix, in that order. Line1
    // has no suffix but keeps its last comma.
    void SetUp() override
    {
        PrefixTest::SetUp();
        RegistryKey key = RegistryKey::create(kConfigKey);
        key.writeDword("NumLines", 2);
        key.writeString("Line0", "Office,COM2,21,19200,7E1,5");
        key.writeString("Line1", "Lab,COM3,22,9600,8N1,");
    }

    // The lambda captures the fixture, so the console must not outlive it. result_ is read when
    // the test command runs, which lets a test set it after the console has been built.
    ConfigDialogCommands commands()
    {
        return ConfigDialogCommands(
            nullptr,
            [this](const std::string& port, const std::string& baud, const std::string& format) {
                tested_.push_back({port, baud, format});
                return result_;
            });
    }

    std::vector<TestedPort> tested_;
    LONG result_ = 0;
};

}  // namespace

TEST_F(ConfigDialogCommandsTest, EditsAndSavesLikeTheDialog)
{
    ConfigDialogCommands console = commands();
    ASSERT_TRUE(console.isOpen());
    EXPECT_EQ(console.run("list"),
              "* 0  Office  port COM2  number 21  baud 19200  format 7E1  suffix 5\n"
              "  1  Lab  port COM3  number 22  baud 9600  format 8N1  suffix \n");
    // The new line goes to the end, here index 2, and becomes the selected one, so the edits that
    // follow reach it without a select.
    EXPECT_EQ(console.run("add"), "added line 2: Zervalis\n");
    // Spaces around the name are dropped and the one inside is kept, which gives "Front desk".
    EXPECT_EQ(console.run("rename  Front desk "), "");
    // Port and format may be typed in lower case; com1 is stored as COM1 and 7e2 as 7E2.
    EXPECT_EQ(console.run("set port com1"), "");
    // The number is text, not an integer: 0815 keeps its leading zero when saved.
    EXPECT_EQ(console.run("set number 0815"), "");
    EXPECT_EQ(console.run("set baud 38400"), "");
    EXPECT_EQ(console.run("set format 7e2"), "");
    EXPECT_EQ(console.run("set suffix 3"), "");
    EXPECT_EQ(console.run("select 1"), "");
    // Removing Lab moves the added line from index 2 to 1, so it is saved as Line1 and NumLines
    // stays 2.
    EXPECT_EQ(console.run("remove"), "");
    EXPECT_EQ(console.run("save"), "saved 2 lines\n");

    RegistryKey key = RegistryKey::openForReading(kConfigKey);
    EXPECT_EQ(key.readDword("NumLines"), 2u);
    EXPECT_EQ(key.readString("Line0", 256), "Office,COM2,21,19200,7E1,5");
    EXPECT_EQ(key.readString("Line1", 256), "Front desk,COM1,0815,38400,7E2,3");
    EXPECT_FALSE(key.readString("Line2", 256));
}

TEST_F(ConfigDialogCommandsTest, RefusesWhatTheDialogDoesNotOffer)
{
    ConfigDialogCommands console = commands();
    struct Case {
        const char* command;
        const char* answer;
    };
    // Several rows sit just outside a limit: COM0 is below the range, COM01 has a leading zero,
    // 9601 is one off an offered speed, and select 2 is one past the last index.
    const Case cases[] = {
        {"set port COM0",
         "port 'COM0' is not a COM port: type COM and a number from 1 to 255 without a "
         "leading zero, such as COM5\n"},
        {"set port COM01",
         "port 'COM01' is not a COM port: type COM and a number from 1 to 255 without a "
         "leading zero, such as COM5\n"},
        {"set port LPT1",
         "port 'LPT1' is not a COM port: type COM and a number from 1 to 255 without a "
         "leading zero, such as COM5\n"},
        {"set baud 9601", "baud must be one of: 300 600 1200 2400 4800 9600 19200 38400\n"},
        {"set format 9N1",
         "format must be one of: 8N1 8E1 8O1 8N2 8E2 8O2 7N1 7E1 7O1 7N2 7E2 7O2\n"},
        {"set number 12a", "number takes digits only\n"},
        {"set suffix 12", "suffix takes at most 1 digit\n"},
        {"set parity N", "set port, baud, format, number or suffix\n"},
        {"rename", "rename takes a name\n"},
        {"select 2", "no line 2\n"},
        {"select x", "no line x\n"},
        {"dial 123", "unknown command: dial (try help)\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(console.run(c.command), c.answer) << c.command;
    // One character over the limit. The console refuses the name, whereas the model's own rename()
    // cuts a long name to 63 characters and reports success.
    EXPECT_EQ(console.run("rename " + std::string(64, 'n')),
              "a name takes at most 63 characters\n");
    // Nothing changed.
    EXPECT_EQ(console.model().line(0).toText(), "Office,COM2,21,19200,7E1,5");
}

// Names are typed and shown in UTF-8 and stored in Windows-1252; a name the
// configuration cannot hold is refused with the reason.
TEST_F(ConfigDialogCommandsTest, NamesCrossBetweenUtf8AndTheConfigurationsCodePage)
{
    ConfigDialogCommands console = commands();
    EXPECT_EQ(console.run("rename B\u00fcro \u20ac"), "");
    // In Windows-1252 each of the two special characters is a single byte, FC and 80. The hex
    // escape ends before the r because r is not a hex digit.
    EXPECT_EQ(console.model().line(0).name, "B\xFCro \x80");
    // The length counts bytes: 5 for the marker and index, 5 for the first word with its two-byte
    // umlaut, 1 space, 3 for the euro sign and 2 spaces make 16.
    EXPECT_EQ(console.run("list").substr(0, 16), "* 0  B\u00fcro \u20ac  ");
    struct Case {
        const char* name;
        const char* answer;
    };
    // The second name has letters that Windows-1252 lacks. The third ends in C3, which opens a
    // two-byte UTF-8 sequence without its second byte.
    const Case refused[] = {
        {"Front,Desk", "A line name cannot contain a comma: the comma separates the line's "
                       "settings.\n"},
        {"\u0141\u00f3d\u017a", "a name can hold only characters of the configuration's code "
                                "page (Windows-1252)\n"},
        {"caf\xC3", "a name can hold only characters of the configuration's code page "
                    "(Windows-1252)\n"},  // broken UTF-8
    };
    for (const Case& c : refused)
        EXPECT_EQ(console.run(std::string("rename ") + c.name), c.answer) << c.name;
    // 63 umlauts are 126 bytes of UTF-8 but 63 characters of the configuration.
    std::string umlauts;
    for (int i = 0; i < 63; ++i)
        umlauts += "\u00e4";
    EXPECT_EQ(console.run("rename " + umlauts), "");
    EXPECT_EQ(console.run("save"), "saved 2 lines\n");
    EXPECT_EQ(RegistryKey::openForReading(kConfigKey).readString("Line0", 256),
              std::string(63, '\xE4') + ",COM2,21,19200,7E1,5");
}

TEST_F(ConfigDialogCommandsTest, AnUnreadableLineIsMarkedAndSavedOnlyWhenAskedTo)
{
    // The count now promises a Line2 that has no value. It is raised before the console is built,
    // so that the load meets the gap.
    RegistryKey::create(kConfigKey).writeDword("NumLines", 3);
    ConfigDialogCommands console = commands();
    EXPECT_EQ(console.run("list"),
              "* 0  Office  port COM2  number 21  baud 19200  format 7E1  suffix 5\n"
              "  1  Lab  port COM3  number 22  baud 9600  format 8N1  suffix \n"
              "  2  not read (Line2 is missing but NumLines is 3); stands in as Zervalis  port "
              "COM1  number 0  baud 9600  format 8N1  suffix \n");
    EXPECT_EQ(console.run("save"), "line 2 could not be read (Line2 is missing but NumLines is "
                                   "3): edit or remove it, or \"save anyway\" to write it as "
                                   "listed\n");
    // The refused save must leave no trace; the default line is written only after "save anyway".
    EXPECT_FALSE(RegistryKey::openForReading(kConfigKey).hasValue("Line2"));
    EXPECT_EQ(console.run("save anyway"), "saved 3 lines\n");
    EXPECT_EQ(RegistryKey::openForReading(kConfigKey).readString("Line2", 256),
              "Zervalis,COM1,0,9600,8N1,");
}

// A stored line the provider cannot build, or builds with a setting the
// dialog does not offer, says so on the line with what to type; any COM port
// mends it.
TEST_F(ConfigDialogCommandsTest, ALinesProblemIsShownOnItWithWhatToType)
{
    // Opening the seeded key through create() leaves its other values in place, so NumLines is
    // still 2.
    RegistryKey key = RegistryKey::create(kConfigKey);
    key.writeString("Line0", "Office,COM0,21,9601,8X1,");
    // COM17 lies within 1 to 255, so the line is listed without a problem.
    key.writeString("Line1", "Lab,COM17,22,9600,8N1,");
    ConfigDialogCommands console = commands();
    EXPECT_EQ(console.run("list"),
              "* 0  Office  port COM0  number 21  baud 9601  format 8X1  suffix \n"
              "     problem: port 'COM0' is not a COM port: type COM and a number from 1 to 255 "
              "without a leading zero, such as COM5 (select 0, then set port COM1)\n"
              "     note: baud rate 9601 is not one of 300, 600, 1200, 2400, 4800, 9600, 19200, "
              "38400; the port may run at another speed; format 8X1 is not one of 8N1, 8E1, "
              "8O1, 8N2, 8E2, 8O2, 7N1, 7E1, 7O1, 7N2, 7E2, 7O2; the port may use other data "
              "bits, parity or stop bits (select 0, then set baud 9600 or set format 8N1)\n"
              "  1  Lab  port COM17  number 22  baud 9600  format 8N1  suffix \n");
    // The first 45 characters end right after "is not a COM port"; the advice that follows is left
    // out of the comparison.
    EXPECT_EQ(console.run("save").substr(0, 45), "line 0: Office: port 'COM0' is not a COM port");
    // 255 is the highest number accepted.
    EXPECT_EQ(console.run("set port com255"), "");
    EXPECT_EQ(console.run("set baud 9600"), "");
    EXPECT_EQ(console.run("set format 8N1"), "");
    EXPECT_EQ(console.run("save"), "saved 2 lines\n");
    EXPECT_EQ(RegistryKey::openForReading(kConfigKey).readString("Line0", 256),
              "Office,COM255,21,9600,8N1,");
}

TEST_F(ConfigDialogCommandsTest, TestsTheSelectedLineAndAnswersWithTheDialogsTexts)
{
    ConfigDialogCommands console = commands();
    console.run("select 1");
    result_ = 2;
    // The expected answer comes from the same function that supplies the dialog's text, so a
    // change of wording does not break this check.
    EXPECT_EQ(console.run("test"), std::string(connectionTestMessage(2)) + "\n");
    ASSERT_EQ(tested_.size(), 1u);
    EXPECT_EQ(tested_[0].port, "COM3");
    EXPECT_EQ(tested_[0].baudRate, "9600");
    EXPECT_EQ(tested_[0].format, "8N1");

    console.run("remove");
    console.run("remove");
    EXPECT_EQ(console.run("list"), "no lines\n");
    EXPECT_EQ(console.run("test"), "no line selected\n");
    EXPECT_EQ(console.run("set number 1"), "no line selected\n");
    // Still one call: without a selected line the command answers before it reaches the port
    // callback.
    EXPECT_EQ(tested_.size(), 1u);
}
