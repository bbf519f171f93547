// Device enumeration from the registry configuration: the line count is
// "NumLines" of the configuration key, read with read access only; the
// device-specific provider adds its one phone.
#include <gtest/gtest.h>

#include <string>

#include "config/registry.h"
#include "provider/at_phone_provider.h"
#include "tests/provider/temp_prefix.h"

namespace {

// The registry texts below also spell the first part of this path SOFTWARE. Both spellings must
// lead to the same key.
const char* const kKeyPath = "Software\\Microsoft\\TSPINTERFACE\\ZervalisK2";

// Google Test builds a new fixture for each test, so a registry written by one test is gone, with
// its prefix directory, before the next one starts.
class EnumerationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(prefix_.valid()); }
    void writeRegistry(const std::string& text) { prefix_.writeRegistry(text); }

    struct Counts {
        LONG result;
        DWORD lines, phones;
    };
    static Counts enumerate(TspProvider& provider)
    {
        // The start values are ones no test expects, so an output that the provider leaves
        // unwritten fails the comparison instead of passing for a count of 0.
        Counts c{-1, 0xDEAD, 0xDEAD};
        c.result =
            provider.TSPI_providerEnumDevices(1, &c.lines, &c.phones, nullptr, nullptr, nullptr);
        return c;
    }
    TempPrefix prefix_;
};

// The base form, as a device-neutral provider sees it.
class BaseProvider : public TspProvider {
public:
    BaseProvider()
        : TspProvider(nullptr)
    {
    }
    LONG showConfigDialog(HWND) override { return 0; }
    LONG createDevices() override { return 0; }
};

TEST_F(EnumerationTest, ReportsNumLinesAndOnePhone)
{
    // The value is in place before the provider is constructed, so the test does not depend on
    // when the provider reads it.
    ASSERT_TRUE(RegistryKey::create(kKeyPath).writeDword("NumLines", 2));
    AtPhoneProvider provider(nullptr);
    const Counts c = enumerate(provider);
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.lines, 2u);
    EXPECT_EQ(c.phones, 1u);
    EXPECT_EQ(provider.reportedLineCount(), 2u);
}

// An unreadable count is not an error: the result stays 0 and the line count becomes 0. The phone
// count does not depend on the registry, so it is 1 for AtPhoneProvider and 0 for the base form.
TEST_F(EnumerationTest, MissingOrUnreadableCountMeansNoLines)
{
    struct Case {
        const char* name;
        const char* registry;  // null: no registry file at all
    };
    const Case cases[] = {
        {"no registry", nullptr},
        {"no key", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"NumLines\"=dword:"
                   "00000002\r\n"},
        {"no value",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\TSPINTERFACE\\ZervalisK2]\r\n"},
        {"text value",
         "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\TSPINTERFACE\\ZervalisK2]"
         "\r\n\"NumLines\"=\"2\"\r\n"},
        {"garbage", "\x01\x02 not a registry [[[\n\"NumLines\"=dword:zz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case without a file has to come first, because it relies on the prefix still being
        // empty. Each later case overwrites the text of the one before.
        if (c.registry != nullptr)
            writeRegistry(c.registry);
        AtPhoneProvider atPhone(nullptr);
        const Counts a = enumerate(atPhone);
        EXPECT_EQ(a.result, 0);
        EXPECT_EQ(a.lines, 0u);
        EXPECT_EQ(a.phones, 1u);
        BaseProvider base;
        const Counts b = enumerate(base);
        EXPECT_EQ(b.result, 0);
        EXPECT_EQ(b.lines, 0u);
        EXPECT_EQ(b.phones, 0u);
    }
}

// Key and value names match without regard to case. NUMLINES says 3 while a single Line0 entry
// exists, so the expected 3 also shows that the entries themselves are not counted.
TEST_F(EnumerationTest, ExportedKeyWithUpperCaseNamesIsRead)
{
    writeRegistry(
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\TSPINTERFACE\\ZervalisK2]\r\n"
        "\"NUMLINES\"=dword:00000003\r\n\"Line0\"=\"A,COM1,100\"\r\n");
    AtPhoneProvider provider(nullptr);
    EXPECT_EQ(enumerate(provider).lines, 3u);
}

// One pointer is null at a time, so a check of just one of the two would not pass.
TEST_F(EnumerationTest, NullCountPointersAreRefused)
{
    AtPhoneProvider provider(nullptr);
    DWORD n = 0;
    EXPECT_EQ(provider.TSPI_providerEnumDevices(1, nullptr, &n, nullptr, nullptr, nullptr),
              LINEERR_INVALPOINTER);
    EXPECT_EQ(provider.TSPI_providerEnumDevices(1, &n, nullptr, nullptr, nullptr, nullptr),
              LINEERR_INVALPOINTER);
}

}  // namespace
