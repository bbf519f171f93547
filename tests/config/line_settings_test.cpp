/*
 * Pins down how a comma-separated line text becomes a LineSettings value and how a list of such
 * lines is stored under one registry key. The plain tests need no file: they parse a text, then
 * check the fields, the serial parameters derived from the format, and the port and settings
 * checks. The LineConfiguration tests work on the registry file of a fresh prefix and judge a save
 * by reading it back, whole or cut short after some step. For the cut saves, builtLines plays the
 * reader at start-up.
 */
#include "config/line_settings.h"

#include "prefix_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

struct SplitCase {
    std::string text;
    LineSettings expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SplitCase. A failing row is then named by its text instead of a dump of the object's bytes.
void PrintTo(const SplitCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class LineSettingsSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSettingsSplit, ReadsFieldsWithDefaults)
{
    const LineSettings s = LineSettings::parse(GetParam().text);
    const LineSettings& e = GetParam().expected;
    EXPECT_EQ(s.name, e.name);
    EXPECT_EQ(s.port, e.port);
    EXPECT_EQ(s.phoneNumber, e.phoneNumber);
    EXPECT_EQ(s.baudRate, e.baudRate);
    EXPECT_EQ(s.format, e.format);
    EXPECT_EQ(s.conferenceSuffix, e.conferenceSuffix);
}

// Both are longer than the fields they go into: parse keeps 79 of the 80 characters as the name
// and 63 of the 70 as the phone number.
const std::string k80(80, 'n');
const std::string k70(70, '5');

// A missing baud rate or format and one of fewer than three characters are treated alike: "96"
// becomes 9600 and "8N" becomes 8N1, while "300" is just long enough to stay. The other four
// fields have no default and stay empty. Splitting goes purely by position, so with a comma in the
// name "COM1" lands in the phone number, "9600" in the format and the first character of "8N1,0"
// in the suffix.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineSettingsSplit,
    ::testing::Values(SplitCase{"Office,COM2,21,9600,8N1,0",
                                {"Office", "COM2", "21", "9600", "8N1", "0"}},
                      // The dialog's text for a missing line: three fields, the rest defaulted.
                      SplitCase{"Zervalis,COM1,0", {"Zervalis", "COM1", "0", "9600", "8N1", ""}},
                      SplitCase{"A,COM1,12,,,", {"A", "COM1", "12", "9600", "8N1", ""}},
                      SplitCase{"A,COM1,12,19200,7E2,5", {"A", "COM1", "12", "19200", "7E2", "5"}},
                      // Fields shorter than 3 characters read as the defaults.
                      SplitCase{"A,COM1,12,96,8N,", {"A", "COM1", "12", "9600", "8N1", ""}},
                      SplitCase{"A,COM1,12,300,7O1,", {"A", "COM1", "12", "300", "7O1", ""}},
                      // A comma in the name shifts every later field by one; the shifted
                      // baud rate "12" is short and reads as the default.
                      SplitCase{"A,B,COM1,12,9600,8N1,0", {"A", "B", "COM1", "9600", "9600", "8"}},
                      SplitCase{"", {"", "", "", "9600", "8N1", ""}},
                      SplitCase{"NoCommas", {"NoCommas", "", "", "9600", "8N1", ""}},
                      // Fields longer than their width are cut: suffix after the fifth comma
                      // "5,6" keeps one character; name 79, number 63, port 7.
                      SplitCase{"A,COM1,12,9600,8N1,5,6", {"A", "COM1", "12", "9600", "8N1", "5"}},
                      SplitCase{k80 + ",COM1234567," + k70 + ",123456789,8N1xxxxx,0",
                                {std::string(79, 'n'), "COM1234", std::string(63, '5'), "1234567",
                                 "8N1xxxx", "0"}}));

TEST(LineSettings, WritesTheSixFieldsAndReadsBackWhatWasWritten)
{
    const LineSettings office{"Office", "COM2", "21", "9600", "8N1", "0"};
    EXPECT_EQ(office.toText(), "Office,COM2,21,9600,8N1,0");
    EXPECT_EQ(LineSettings::parse(office.toText()), office);

    // A line added in the dialog has empty fields; it reads back with the defaults.
    const LineSettings added{"Zervalis", "COM1", "", "", "", ""};
    EXPECT_EQ(added.toText(), "Zervalis,COM1,,,,");
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators between macro arguments.
    EXPECT_EQ(LineSettings::parse(added.toText()),
              (LineSettings{"Zervalis", "COM1", "", "9600", "8N1", ""}));
}

struct FormatCase {
    const char* format;
    const char* dataBits;
    const char* parity;
    const char* stopBits;
};

// Each parameter is derived on its own, and an unknown format still gives data and stop bits.
// "8EN" has 8 data bits, no parity because of its N, and 2 stop bits as it holds no 1; "XYZ"
// yields 7 and 2 but an empty parity.
TEST(LineSettings, DerivesSerialParametersFromTheFormat)
{
    const FormatCase cases[] = {
        {"8N1", "8", "None", "1"},
        {"7E2", "7", "Even", "2"},
        {"8O2", "8", "Odd", "2"},
        {"7O1", "7", "Odd", "1"},
        // Only upper-case letters count; N wins over E and O.
        {"8n1", "8", "", "1"},
        {"8EN", "8", "None", "2"},
        {"XYZ", "7", "", "2"},
    };
    for (const FormatCase& c : cases) {
        LineSettings s;
        s.format = c.format;
        EXPECT_EQ(s.dataBits(), c.dataBits) << c.format;
        EXPECT_EQ(s.parity(), c.parity) << c.format;
        EXPECT_EQ(s.stopBits(), c.stopBits) << c.format;
    }
    const LineSettings defaulted = LineSettings::parse("X,COM1,100");
    EXPECT_EQ(defaulted.dataBits() + defaulted.parity() + defaulted.stopBits(), "8None1");
    EXPECT_EQ(LineSettings::flowControl(), "Hardware");
}

// The two checks have to agree: portProblem gives an empty text exactly when hasBuildablePort is
// true. The case of the letters does not matter, the number runs from 1 to 255, and a leading
// zero, a trailing space or a device prefix is refused. The port is judged as parse left it, so at
// most seven characters of it count.
TEST(LineSettings, BuildsLinesOnAnyComPortAndSaysWhatToTypeOtherwise)
{
    struct Case {
        const char* text;
        bool builds;
    };
    const Case cases[] = {
        {"A,COM1,12,9600,8N1,0", true},
        {"A,com5,12", true},
        {"A,COM10,12", true},
        {"A,COM255,12", true},
        {"A,COM0,12", false},
        {"A,COM01,12", false},
        {"A,COM256,12", false},
        {"A,LPT1,12", false},
        {"A,\\\\.\\COM1,12", false},
        {"A,COM1 ,12", false},
        {"A,,12", false},
        {"A,COM,12", false},
        {"A", false},
    };
    for (const Case& c : cases) {
        const LineSettings s = LineSettings::parse(c.text);
        EXPECT_EQ(s.hasBuildablePort(), c.builds) << c.text;
        EXPECT_EQ(portProblem(s.port).empty(), c.builds) << c.text;
    }
    EXPECT_EQ(portProblem("COM0"), "port 'COM0' is not a COM port: type COM and a number from 1 "
                                   "to 255 without a leading zero, such as COM5");
    EXPECT_EQ(portProblem(""), "no port: type COM and a number from 1 to 255 without a leading "
                               "zero, such as COM5");
}

TEST(LineSettings, NamesABaudRateOrFormatTheDialogDoesNotOffer)
{
    EXPECT_TRUE(unusualSettings(LineSettings::parse("A,COM1,1,38400,7E2,")).empty());
    EXPECT_TRUE(unusualSettings(LineSettings::parse("A,COM1,1")).empty());  // read as 9600 8N1
    const std::vector<std::string> notes =
        unusualSettings(LineSettings::parse("A,COM1,1,9601,8X1,"));
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0], "baud rate 9601 is not one of 300, 600, 1200, 2400, 4800, 9600, 19200, "
                        "38400; the port may run at another speed");
    // Only the first 35 characters are compared, up to the comma and space after the second
    // format, so the rest of the list is left open here.
    EXPECT_EQ(notes[1].substr(0, 35), "format 8X1 is not one of 8N1, 8E1, ");
}

class LineConfiguration : public PrefixTest {};

TEST_F(LineConfiguration, SavingDeletesStaleLinesUpToTheFirstGap)
{
    RegistryKey key = RegistryKey::create(kConfigKey);
    ASSERT_TRUE(key.isWritable());
    for (int i : {0, 1, 2, 3, 5}) {
        ASSERT_TRUE(key.writeString(lineValueName(i), "Old" + std::to_string(i) + ",COM1,1"));
    }
    ASSERT_TRUE(key.writeDword("NumLines", 4));

    const std::vector<LineSettings> lines = {{"Office", "COM2", "21", "9600", "8N1", "0"},
                                             {"Lab", "COM3", "22", "", "", ""}};
    EXPECT_TRUE(writeLines(key, "NumLines", lines));

    const RegistryKey reader = RegistryKey::openForReading(kConfigKey);
    EXPECT_EQ(readLineCount(reader, "NumLines"), 2u);
    EXPECT_EQ(readLineText(reader, 0), "Office,COM2,21,9600,8N1,0");
    EXPECT_EQ(readLineText(reader, 1), "Lab,COM3,22,,,");
    EXPECT_FALSE(readLineText(reader, 2));
    EXPECT_FALSE(readLineText(reader, 3));
    EXPECT_EQ(readLineText(reader, 5), "Old5,COM1,1");
}

// The lines a key builds into, as the provider reads them at start-up:
// nothing when a line the count names is missing or has no buildable port.
std::optional<std::vector<LineSettings>> builtLines(const RegistryKey& key)
{
    std::vector<LineSettings> lines;
    // An unreadable count reads as 0 and gives an empty list, which is a different answer from
    // nullopt: no lines, but a key that builds.
    for (std::uint32_t i = 0; i < readLineCount(key, "NumLines"); ++i) {
        const std::optional<std::string> text = readLineText(key, i);
        if (!text || !LineSettings::parse(*text).hasBuildablePort())
            return std::nullopt;
        lines.push_back(LineSettings::parse(*text));
    }
    return lines;
}

std::vector<LineSettings> namedLines(const std::string& prefix, int count)
{
    std::vector<LineSettings> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(LineSettings::parse(prefix + std::to_string(i) + ",COM1,1"));
    return lines;
}

// A save cut short after any of its steps (a crash, a full disk, a failing
// write) leaves a key that builds: as many lines as before or as after, each
// line either as it was or as it was saved (the value of each line is
// replaced whole, one after the other, before the count changes).
TEST_F(LineConfiguration, ASaveCutShortAfterAnyStepLeavesOldOrNewLines)
{
    const std::vector<LineSettings> before = namedLines("Old", 3);
    for (int newCount : {0, 1, 5}) {
        const std::vector<LineSettings> after = namedLines("New", newCount);
        const RegistryChanges changes = lineSaveChanges("NumLines", after);
        for (std::size_t steps = 0; steps <= changes.steps().size(); ++steps) {
            SCOPED_TRACE(std::to_string(newCount) + " new lines, cut after " +
                         std::to_string(steps) + " steps");
            // Each cut starts from a key with just the three old lines, so nothing left by the
            // previous round can pass for a result.
            std::filesystem::remove(path("system.reg"));
            RegistryKey key = RegistryKey::create(kConfigKey);
            ASSERT_TRUE(writeLines(key, "NumLines", before));
            applyStepByStep(key, changes, steps);
            const std::optional<std::vector<LineSettings>> built = builtLines(key);
            // A wrong order of steps shows here. Going from three lines to one, deleting Line1
            // while the count still says 3 would give nullopt; going from three to five, raising
            // the count before Line3 is written would do the same.
            ASSERT_TRUE(built);
            ASSERT_TRUE(built->size() == before.size() || built->size() == after.size());
            for (std::size_t i = 0; i < built->size(); ++i) {
                // The index is checked against each list first, because the built list can be
                // longer than one of them: three old lines against no new ones, or five new
                // against three old.
                EXPECT_TRUE((i < before.size() && (*built)[i] == before[i]) ||
                            (i < after.size() && (*built)[i] == after[i]));
            }
            if (steps == changes.steps().size()) {
                EXPECT_TRUE(*built == after);
            }
        }
    }
}

// No count is stored beforehand, so the deletion has to go by the line values themselves and not
// by an old NumLines.
TEST_F(LineConfiguration, SavingNoLinesDeletesFromIndexZero)
{
    RegistryKey key = RegistryKey::create(kConfigKey);
    ASSERT_TRUE(key.writeString("Line0", "A,COM1,1"));
    ASSERT_TRUE(key.writeString("Line1", "B,COM1,2"));
    EXPECT_TRUE(writeLines(key, "NumLines", {}));
    EXPECT_EQ(key.readDword("NumLines"), 0u);
    EXPECT_FALSE(readLineText(key, 0));
    EXPECT_FALSE(readLineText(key, 1));
}

TEST_F(LineConfiguration, MissingKeyOrValuesReadAsNoLines)
{
    EXPECT_EQ(readLineCount(RegistryKey::openForReading(kConfigKey), "NumLines"), 0u);

    RegistryKey key = RegistryKey::create(kConfigKey);
    EXPECT_EQ(readLineCount(key, "NumLines"), 0u);
    ASSERT_TRUE(key.writeString("NumLines", "2"));  // wrong type
    EXPECT_EQ(readLineCount(key, "NumLines"), 0u);
}

// The limit includes the closing zero: 255 characters need 256 bytes and are read, while 256
// characters need 257 and count as missing instead of being cut to fit.
TEST_F(LineConfiguration, LineTextsOfMoreThan256BytesOrOfTheWrongTypeAreMissing)
{
    RegistryKey key = RegistryKey::create(kConfigKey);
    ASSERT_TRUE(key.writeString("Line0", std::string(255, 'a')));  // 256 bytes with its zero
    ASSERT_TRUE(key.writeString("Line1", std::string(256, 'a')));
    ASSERT_TRUE(key.writeDword("Line2", 7));
    EXPECT_EQ(readLineText(key, 0), std::string(255, 'a'));
    EXPECT_FALSE(readLineText(key, 1));
    EXPECT_FALSE(readLineText(key, 2));
}

}  // namespace
