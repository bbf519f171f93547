// Loading the dialog's lines from the configuration key and saving them.
#include "ui/config_dialog_store.h"

#include <gtest/gtest.h>

#include "tests/config/prefix_fixture.h"

namespace {

// Follows lines from the configuration key into the dialog's model and back. store() seeds
// NumLines and the line values, load() builds a ConfigDialogModel from them, the test edits that
// model, and save() writes it out. Edits stay in the model until save(), so the tests open the key
// again to see what was stored. The count is passed separately from the values, which lets a test
// promise more lines than it writes.
class ConfigDialogStoreTest : public PrefixTest {
protected:
    RegistryKey key() { return RegistryKey::create(kConfigKey); }

    // A gtest ASSERT macro returns from the function it stands in, so this helper has to return
    // void.
    void store(const std::vector<std::pair<std::string, std::string>>& values, std::uint32_t count)
    {
        RegistryKey k = key();
        ASSERT_TRUE(k.writeDword("NumLines", count));
        for (const auto& [name, text] : values)
            ASSERT_TRUE(k.writeString(name, text));
    }
};

}  // namespace

TEST_F(ConfigDialogStoreTest, MissingLineValueShowsTheDefaultLine)
{
    // The count is 2 but only Line0 exists. Index 1 is filled with the default line, whose number
    // is 0, unlike a line made by add(), whose number is empty.
    store({{"Line0", "Office,COM2,21,19200,7E1,5"}}, 2);
    ConfigDialogStore dialogStore(nullptr);
    ASSERT_TRUE(dialogStore.isOpen());
    EXPECT_FALSE(dialogStore.readOnly());
    const ConfigDialogModel model = dialogStore.load();
    ASSERT_EQ(model.count(), 2);
    EXPECT_EQ(model.selection(), 0);
    EXPECT_EQ(model.line(0).toText(), "Office,COM2,21,19200,7E1,5");
    EXPECT_EQ(model.line(1).toText(), "Zervalis,COM1,0,9600,8N1,");
}

TEST_F(ConfigDialogStoreTest, DamagedLineCountListsABoundedNumberOfLines)
{
    // The count is the largest a DWORD can hold. The cap keeps load() from building some four
    // billion lines, while the one stored line is still read.
    store({{"Line0", "Office,COM2,21,19200,7E1,5"}}, 0xFFFFFFFF);
    const ConfigDialogModel model = ConfigDialogStore(nullptr).load();
    ASSERT_EQ(model.count(), static_cast<int>(ConfigDialogStore::kMaxListedLines));
    EXPECT_EQ(model.line(0).toText(), "Office,COM2,21,19200,7E1,5");
}

TEST_F(ConfigDialogStoreTest, MissingKeyIsCreatedAndShowsNoLines)
{
    ConfigDialogStore dialogStore(nullptr);
    ASSERT_TRUE(dialogStore.isOpen());
    EXPECT_EQ(dialogStore.load().count(), 0);
    // Nothing was saved here, yet the key exists once the store has been opened and loaded.
    EXPECT_TRUE(RegistryKey::openForReading(kConfigKey).isOpen());
}

TEST_F(ConfigDialogStoreTest, SavingWritesEveryLineAndDropsValuesOfRemovedLines)
{
    // With B removed, C moves up to Line1. Its old value Line2 has to be deleted, or it would stay
    // in the key beyond the new count.
    store({{"Line0", "A,COM1,1"}, {"Line1", "B,COM2,2"}, {"Line2", "C,COM3,3"}}, 3);
    ConfigDialogStore dialogStore(nullptr);
    ConfigDialogModel model = dialogStore.load();
    ASSERT_TRUE(model.select(1));
    ASSERT_TRUE(model.remove());
    ASSERT_TRUE(dialogStore.save(model));

    RegistryKey k = RegistryKey::openForReading(kConfigKey);
    EXPECT_EQ(k.readDword("NumLines"), 2u);
    // Saving writes the full form, so the defaults left out of "A,COM1,1" now appear in the value.
    EXPECT_EQ(k.readString("Line0", 256), "A,COM1,1,9600,8N1,");
    EXPECT_EQ(k.readString("Line1", 256), "C,COM3,3,9600,8N1,");
    EXPECT_FALSE(k.readString("Line2", 256));
}

// "Front,Desk" would read back as name "Front" on port "Desk": the model
// names the line and the reason, and nothing is saved.
TEST_F(ConfigDialogStoreTest, ANameWithACommaIsNeverSaved)
{
    store({{"Line0", "A,COM1,1"}, {"Line1", "B,COM2,2"}}, 2);
    ConfigDialogStore dialogStore(nullptr);
    ConfigDialogModel model = dialogStore.load();
    ASSERT_TRUE(model.select(1));
    // rename() accepts the comma; firstProblem() and save() are the steps that object to it.
    ASSERT_TRUE(model.rename("Front,Desk"));  // as the dialog's edit holds it
    const std::optional<ConfigDialogModel::LineProblem> problem = model.firstProblem();
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->index, 1);
    EXPECT_EQ(problem->message,
              "A line name cannot contain a comma: the comma separates the line's settings.");
    EXPECT_FALSE(dialogStore.save(model));
    // The old short text is still there, so the refused save did not even rewrite the line with
    // its defaults.
    EXPECT_EQ(RegistryKey::openForReading(kConfigKey).readString("Line1", 256), "B,COM2,2");

    ASSERT_TRUE(model.rename("Front Desk"));
    EXPECT_FALSE(model.firstProblem());
    EXPECT_TRUE(dialogStore.save(model));
}

// A line whose value could not be read is a stand-in: the model knows it and
// why, a save that refuses stand-ins leaves the key alone, and an edit
// makes the line the user's own.
TEST_F(ConfigDialogStoreTest, AnUnreadableLineIsKnownAsAStandIn)
{
    // Two kinds of unreadable value: Line1 is missing, and Line2 is too long. Its 300 characters
    // and the terminating null make the 301 bytes named in the reason.
    store({{"Line0", "A,COM1,1"}, {"Line2", std::string(300, 'x')}}, 3);
    ConfigDialogStore dialogStore(nullptr);
    ConfigDialogModel model = dialogStore.load();
    ASSERT_EQ(model.count(), 3);
    EXPECT_FALSE(model.isStandIn(0));
    EXPECT_EQ(model.unreadableReason(1), "Line1 is missing but NumLines is 3");
    EXPECT_EQ(model.unreadableReason(2),
              "Line2 is 301 bytes long; a line value takes at most 256 bytes");
    EXPECT_EQ(model.firstStandIn(), 1);
    EXPECT_FALSE(dialogStore.save(model, ConfigDialogStore::StandIns::Refuse));
    EXPECT_FALSE(RegistryKey::openForReading(kConfigKey).readString("Line1", 256));

    ASSERT_TRUE(model.select(1));
    // Changing one field is enough to clear the mark. The other fields keep the default line's
    // values and are saved with the new port.
    ASSERT_TRUE(model.setPort("COM2"));
    EXPECT_FALSE(model.isStandIn(1));
    ASSERT_TRUE(model.select(2));
    ASSERT_TRUE(model.remove());
    EXPECT_EQ(model.firstStandIn(), -1);
    EXPECT_TRUE(dialogStore.save(model, ConfigDialogStore::StandIns::Refuse));
    EXPECT_EQ(RegistryKey::openForReading(kConfigKey).readString("Line1", 256),
              "Zervalis,COM2,0,9600,8N1,");
}

TEST_F(ConfigDialogStoreTest, RemovingTheOnlyLineSavesNoLines)
{
    store({{"Line0", "A,COM1,1"}}, 1);
    ConfigDialogStore dialogStore(nullptr);
    ConfigDialogModel model = dialogStore.load();
    ASSERT_TRUE(model.remove());
    ASSERT_TRUE(dialogStore.save(model));
    RegistryKey k = RegistryKey::openForReading(kConfigKey);
    // An empty model is saved as an explicit count of 0, and the value of the removed line is
    // deleted.
    EXPECT_EQ(k.readDword("NumLines"), 0u);
    EXPECT_FALSE(k.readString("Line0", 256));
}
