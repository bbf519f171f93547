// The editing rules of the configuration dialog, without any window.
#include "ui/config_dialog_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

LineSettings line(const std::string& text)
{
    return LineSettings::parse(text);
}

ConfigDialogModel modelOf(const std::vector<std::string>& texts, bool readOnly = false)
{
    std::vector<LineSettings> lines;
    for (const std::string& text : texts)
        lines.push_back(line(text));
    return ConfigDialogModel(std::move(lines), readOnly);
}

std::vector<std::string> names(const ConfigDialogModel& model)
{
    std::vector<std::string> result;
    for (const LineSettings& l : model.lines())
        result.push_back(l.name);
    return result;
}

}  // namespace

TEST(ConfigDialogModel, AddNamesTheNewLineAfterTheNamesInUse)
{
    struct Case {
        std::vector<std::string> existing;
        std::string expected;
    };
    // A candidate name counts as used when an existing name begins with it. Zervalis23 therefore
    // blocks Zervalis2 as well, and the result is Zervalis3. The lowest free number wins: with
    // Zervalis3 and Zervalis in use, the gap at 2 is filled.
    const Case cases[] = {
        {{}, "Zervalis"},
        {{"Office,COM2,21"}, "Zervalis"},
        {{"Zervalis,COM1,0", "Zervalis2,COM2,1"}, "Zervalis3"},
        {{"zervalis office,COM1,0"}, "Zervalis2"},  // prefix match, any letter case
        {{"Zervalis,COM1,0", "Zervalis23,COM1,0"}, "Zervalis3"},
        {{"Zervalis3,COM1,0", "Zervalis,COM1,0"}, "Zervalis2"},
    };
    for (const Case& c : cases) {
        ConfigDialogModel model = modelOf(c.existing);
        const int index = model.add();
        // An added line goes to the end, so its index equals the old count. A wrong index stops
        // the test here, before it is used to read the line.
        ASSERT_EQ(index, static_cast<int>(c.existing.size()));
        EXPECT_EQ(model.selection(), index);
        EXPECT_EQ(model.line(index).name, c.expected) << "after " << c.existing.size() << " lines";
    }
}

TEST(ConfigDialogModel, AddedLineIsOnCom1WithEverythingElseEmptyAndShowsItsDefaults)
{
    // A model without lines has nothing to edit, so the line controls stay off until add().
    ConfigDialogModel model;
    EXPECT_FALSE(model.lineControlsEnabled());
    model.add();
    EXPECT_TRUE(model.lineControlsEnabled());
    const LineSettings& added = model.line(0);
    EXPECT_EQ(added.port, "COM1");
    EXPECT_EQ(added.phoneNumber, "");
    EXPECT_EQ(added.baudRate, "");
    EXPECT_EQ(added.format, "");
    EXPECT_EQ(added.conferenceSuffix, "");
    // Saved like this the line runs at 9600 baud, 8N1; the lists show that.
    EXPECT_EQ(
        configChoices(ConfigChoiceList::BaudRate)[model.choiceIndex(ConfigChoiceList::BaudRate)],
        "9600");
    EXPECT_EQ(configChoices(ConfigChoiceList::Format)[model.choiceIndex(ConfigChoiceList::Format)],
              "8N1");
    EXPECT_EQ(model.choiceIndex(ConfigChoiceList::Port), 0);
    // The empty fields become defaults when the saved text is parsed again, which is why the lists
    // may already show 9600 and 8N1.
    EXPECT_EQ(LineSettings::parse(added.toText()).baudRate, "9600");
}

TEST(ConfigDialogModel, ListsShowTheFirstEntryBeginningWithTheLinesSetting)
{
    ConfigDialogModel model = modelOf({"A,com2,1,19200,7e2,5", "B,COM0,1,1,X"});
    // The first line's settings match in any letter case: com2 is entry 1 and 7e2 is entry 10. The
    // second line holds values that the lists do not offer.
    EXPECT_EQ(model.choiceIndex(ConfigChoiceList::Port), 1);
    EXPECT_EQ(model.choiceIndex(ConfigChoiceList::BaudRate), 6);
    EXPECT_EQ(model.choiceIndex(ConfigChoiceList::Format), 10);
    ASSERT_TRUE(model.select(1));
    // A setting the list does not offer selects nothing; a short one reads as
    // the default.
    EXPECT_EQ(model.choiceIndex(ConfigChoiceList::Port), -1);
    // Taken as a plain prefix, "1" would pick 1200 at index 2; the expected entry is 9600 at index
    // 5.
    EXPECT_EQ(model.choiceIndex(ConfigChoiceList::BaudRate), 5);
    EXPECT_EQ(model.choiceIndex(ConfigChoiceList::Format), 0);
}

// The port list offers the machine's ports with COM1-COM3, by number, and
// keeps a line's port that is not present today, marked; a port that is no
// COM port is not offered but named as the line's problem.
TEST(ConfigDialogModel, PortListOffersThePresentPortsAndKeepsAConfiguredAbsentOne)
{
    ConfigDialogModel model({LineSettings::parse("A,COM12,1"), LineSettings::parse("B,COM3,2"),
                             LineSettings::parse("C,COM0,3"), LineSettings::parse("D,com7,4")},
                            false, {}, {"COM20", "COM5", "COM1", "LPT1"});
    std::vector<std::string> shown;
    for (const PortChoice& choice : model.portChoices())
        shown.push_back(choice.shown);
    // Sorting goes by number, so COM5 comes before COM20. LPT1 and COM0 are left out. The absent
    // ports follow the others in the order of their lines, COM12 before COM7, and com7 is shown in
    // upper case.
    EXPECT_EQ(shown, (std::vector<std::string>{"COM1", "COM2", "COM3", "COM5", "COM20",
                                               "COM12 (not present)", "COM7 (not present)"}));
    EXPECT_EQ(model.choiceIndex(ConfigChoiceList::Port), 5);
    ASSERT_TRUE(model.select(3));
    EXPECT_EQ(model.choiceIndex(ConfigChoiceList::Port), 6);

    EXPECT_EQ(model.lineProblem(0), "");
    EXPECT_EQ(model.lineProblem(2).substr(0, 32), "port 'COM0' is not a COM port: t");
    const std::optional<ConfigDialogModel::LineProblem> problem = model.firstProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->index, 2);
    EXPECT_EQ(problem->field, ConfigDialogModel::LineProblem::Field::Port);
    ASSERT_TRUE(model.select(2));
    ASSERT_TRUE(model.setPort("COM20"));
    EXPECT_FALSE(model.firstProblem());
}

TEST(ConfigDialogModel, EditsChangeOnlyTheSelectedLineAndKeepTheEditorsLimits)
{
    ConfigDialogModel model = modelOf({"A,COM1,1", "B,COM1,2"});
    ASSERT_TRUE(model.select(1));
    EXPECT_TRUE(model.rename("Bu"));
    EXPECT_TRUE(model.rename("Bur"));  // renamed as each character arrives
    // Text that is too long is cut, not refused: 70 characters return true and 63 are kept. The
    // number has the same limit, and the suffix "56" keeps just its first digit.
    EXPECT_TRUE(model.rename(std::string(70, 'n')));
    EXPECT_TRUE(model.setPort("COM3"));
    EXPECT_TRUE(model.setPhoneNumber(std::string(70, '7')));
    EXPECT_TRUE(model.setBaudRate("38400"));
    EXPECT_TRUE(model.setFormat("7O2"));
    EXPECT_TRUE(model.setConferenceSuffix("56"));
    EXPECT_EQ(model.selection(), 1);
    EXPECT_EQ(model.line(0).toText(), "A,COM1,1,9600,8N1,");
    EXPECT_EQ(model.line(1).toText(),
              std::string(63, 'n') + ",COM3," + std::string(63, '7') + ",38400,7O2,5");
    // Both calls lie outside the indexes 0 and 1. A refused select leaves the selection where it
    // was.
    EXPECT_FALSE(model.select(2));
    EXPECT_FALSE(model.select(-1));
    EXPECT_EQ(model.selection(), 1);
}

TEST(ConfigDialogModel, RemoveSelectsTheFirstLineOrLeavesNothingSelected)
{
    ConfigDialogModel model = modelOf({"A,COM1,1", "B,COM2,2", "C,COM3,3"});
    ASSERT_TRUE(model.select(1));
    ASSERT_TRUE(model.remove());
    EXPECT_EQ(names(model), (std::vector<std::string>{"A", "C"}));
    // The selection returns to the first line, not to C, which has moved into the removed line's
    // place.
    EXPECT_EQ(model.selection(), 0);
    ASSERT_TRUE(model.remove());
    ASSERT_TRUE(model.remove());
    EXPECT_EQ(model.count(), 0);
    // No selection is index -1 together with a null selectedLine(), so a caller has to check
    // before using the pointer.
    EXPECT_EQ(model.selection(), -1);
    EXPECT_EQ(model.selectedLine(), nullptr);
    EXPECT_FALSE(model.lineControlsEnabled());
    // With no line, edits and Remove change nothing.
    EXPECT_FALSE(model.remove());
    EXPECT_FALSE(model.rename("X"));
    EXPECT_FALSE(model.setPort("COM2"));
    EXPECT_EQ(model.choiceIndex(ConfigChoiceList::Port), -1);
}

TEST(ConfigDialogModel, ConnectionTestChecksTheSelectedLineWithItsShownSettings)
{
    ConfigDialogModel model = modelOf({"A,COM1,1,1200,7E2", "B,COM2,2,19200,8O1"});
    ASSERT_TRUE(model.select(1));
    // The result is optional because there may be no line to test.
    std::optional<LineSettings> tested = model.connectionTestLine();
    ASSERT_TRUE(tested);
    EXPECT_EQ(tested->port, "COM2");
    EXPECT_EQ(tested->baudRate, "19200");
    EXPECT_EQ(tested->format, "8O1");

    // The new line's baud rate and format are empty; the line handed to the test carries the 9600
    // and 8N1 that the lists show.
    model.add();  // COM1 with no baud rate or format yet
    tested = model.connectionTestLine();
    ASSERT_TRUE(tested);
    EXPECT_EQ(tested->port, "COM1");
    EXPECT_EQ(tested->baudRate, "9600");
    EXPECT_EQ(tested->format, "8N1");

    EXPECT_FALSE(ConfigDialogModel().connectionTestLine());
}

TEST(ConfigDialogModel, ReadOnlyConfigurationCanBeBrowsedButNotChanged)
{
    ConfigDialogModel model = modelOf({"A,COM1,1", "B,COM2,2"}, true);
    EXPECT_TRUE(model.readOnly());
    EXPECT_TRUE(model.select(1));
    // A refused add() returns -1 in place of an index, where the other edits return false.
    EXPECT_EQ(model.add(), -1);
    EXPECT_FALSE(model.remove());
    EXPECT_FALSE(model.rename("X"));
    EXPECT_FALSE(model.setPhoneNumber("9"));
    EXPECT_FALSE(model.setConferenceSuffix("1"));
    EXPECT_EQ(names(model), (std::vector<std::string>{"A", "B"}));
    // The refused edit of the number left the selected line's old value in place.
    EXPECT_EQ(model.line(1).phoneNumber, "2");
}
