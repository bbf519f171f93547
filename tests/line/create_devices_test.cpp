// Building the lines from the registry configuration: which lines exist,
// with which device IDs, names, ports and numbers, and what a configuration
// the provider cannot build gives.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "line/tsp_line.h"
#include "provider/at_phone_provider.h"
#include "tests/line/tapi_recorder.h"

using namespace linetest;

namespace {

const char* const kKey =
    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\TSPINTERFACE\\ZervalisK2]\r\n";

class CreateDevices : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/zk2-devices-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        prefix_ = dir;
        setenv("ZK2_PREFIX", dir, 1);
    }
    void TearDown() override
    {
        unsetenv("ZK2_PREFIX");
        std::filesystem::remove_all(prefix_);
    }

    void configure(const std::string& values)
    {
        std::ofstream(prefix_ + "/system.reg") << kKey << values;
    }

    LONG init(AtPhoneProvider& provider, DWORD base = 0)
    {
        DWORD options = 0;
        return provider.TSPI_providerInit(0x00020000, 1, base, 0, 0, 0, &TapiRecorder::completion,
                                          &options);
    }

    static std::string lineNameOf(TspLine& line, DWORD deviceID)
    {
        std::vector<unsigned char> caps(600);
        auto* devCaps = reinterpret_cast<LINEDEVCAPS*>(caps.data());
        devCaps->dwTotalSize = 600;
        if (line.TSPI_lineGetDevCaps(deviceID, 0x00020000, 0, devCaps) != 0 ||
            devCaps->dwLineNameSize == 0)
            return "";
        std::string name;
        for (DWORD i = 0; i + 2 < devCaps->dwLineNameSize; i += 2)
            name.push_back(static_cast<char>(caps[devCaps->dwLineNameOffset + i]));
        return name;
    }

    std::string prefix_;
};

}  // namespace

TEST_F(CreateDevices, TwoLinesGetConsecutiveDeviceIDsFromTheBase)
{
    configure("\"NumLines\"=dword:00000002\r\n\"Line0\"=\"Desk,COM1,100\"\r\n"
              "\"Line1\"=\"Fax,COM2,101,19200,7E1,3\"\r\n");
    AtPhoneProvider provider(nullptr);
    ASSERT_EQ(init(provider, 7), 0);
    TspLine* first = provider.lineByDeviceID(7);
    TspLine* second = provider.lineByDeviceID(8);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(provider.lineByDeviceID(9), nullptr);
    EXPECT_EQ(first->deviceID(), 7u);
    EXPECT_EQ(lineNameOf(*first, 7), "Desk");
    EXPECT_EQ(lineNameOf(*second, 8), "Fax");
    EXPECT_STREQ(first->providerInfo(), "ZervalisK2i Telephony Service Provider");

    // Each line has one address, its telephone's number, on its device ID.
    LINEADDRESSCAPS caps{};
    caps.dwTotalSize = sizeof caps;
    ASSERT_EQ(second->TSPI_lineGetAddressCaps(8, 0, 0x00020000, 0, &caps), 0);
    EXPECT_EQ(caps.dwLineDeviceID, 8u);
    EXPECT_EQ(second->addressCount(), 1u);
    // No port is opened until TAPI opens the line.
    EXPECT_EQ(first->driverHandle(), HDRVLINE{});
}

TEST_F(CreateDevices, ShortValueTakesTheDefaults)
{
    configure("\"NumLines\"=dword:00000001\r\n\"Line0\"=\"X,COM1,100\"\r\n");
    AtPhoneProvider provider(nullptr);
    ASSERT_EQ(init(provider), 0);
    TspLine* line = provider.lineByDeviceID(0);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(lineNameOf(*line, 0), "X");
    // The telephone's number is the address's text.
    std::vector<unsigned char> caps(400);
    auto* addressCaps = reinterpret_cast<LINEADDRESSCAPS*>(caps.data());
    addressCaps->dwTotalSize = 400;
    ASSERT_EQ(line->TSPI_lineGetAddressCaps(0, 0, 0x00020000, 0, addressCaps), 0);
    ASSERT_EQ(addressCaps->dwAddressSize, 8u);
    EXPECT_EQ(caps[addressCaps->dwAddressOffset], '1');
    EXPECT_EQ(caps[addressCaps->dwAddressOffset + 4], '0');
}

TEST_F(CreateDevices, WithoutConfigurationThereAreNoLines)
{
    struct Case {
        const char* what;
        std::string values;  // empty: no configuration key at all
    };
    const std::string one = "\"Line0\"=\"Desk,COM1,100\"\r\n";
    const Case cases[] = {
        {"no key", ""},
        {"no line count", one},
        {"no lines", "\"NumLines\"=dword:00000000\r\n" + one},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(prefix_ + "/system.reg");
        if (!c.values.empty())
            configure(c.values);
        AtPhoneProvider provider(nullptr);
        EXPECT_EQ(init(provider), 0);
        EXPECT_EQ(provider.lineByDeviceID(0), nullptr);
    }
}

// A line whose value does not build stops only itself: every line TAPI was
// told of exists, the bad one answers its capabilities with its name and
// refuses lineOpen with LINEERR_RESOURCEUNAVAIL, and the lines after it keep
// their device IDs and open.
TEST_F(CreateDevices, ABadLineStopsOnlyItself)
{
    struct Case {
        const char* what;
        std::string line1;  // the value of Line1; empty: none
        const char* name;   // the bad line's name in its capabilities
    };
    const Case cases[] = {
        {"COM0", "Fax,COM0,1", "Fax"},
        {"leading zero", "Fax,COM01,1", "Fax"},
        {"above 255", "Fax,COM256,1", "Fax"},
        {"LPT1", "Fax,LPT1,1", "Fax"},
        {"device path", "Fax,\\\\.\\COM1,1", "Fax"},
        {"trailing blank", "Fax,COM1 ,1", "Fax"},
        {"empty port", "Fax,,1", "Fax"},
        {"no port", "Fax", "Fax"},
        {"value longer than 256 bytes", std::string(260, 'n') + ",COM2,101", "Line1"},
        {"value missing", "", "Line1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configure("\"NumLines\"=dword:00000003\r\n\"Line0\"=\"Desk,COM1,100\"\r\n" +
                  (c.line1.empty() ? "" : "\"Line1\"=\"" + c.line1 + "\"\r\n") +
                  "\"Line2\"=\"Hall,COM12,102\"\r\n");
        AtPhoneProvider provider(nullptr);
        ASSERT_EQ(init(provider, 5), 0);
        for (DWORD id = 5; id < 8; ++id)
            ASSERT_NE(provider.lineByDeviceID(id), nullptr) << id;
        EXPECT_EQ(provider.lineByDeviceID(8), nullptr);
        EXPECT_EQ(lineNameOf(*provider.lineByDeviceID(5), 5), "Desk");
        TspLine& bad = *provider.lineByDeviceID(6);
        EXPECT_EQ(lineNameOf(bad, 6), c.name);
        HDRVLINE handle{};
        EXPECT_EQ(bad.TSPI_lineOpen(6, nullptr, &handle, 0x00020000, &TapiRecorder::lineEvent),
                  LINEERR_RESOURCEUNAVAIL);
        EXPECT_EQ(lineNameOf(*provider.lineByDeviceID(7), 7), "Hall");
        // Line2's port is not mapped in the prefix: its open gets as far as the port.
        EXPECT_NE(provider.lineByDeviceID(7)->TSPI_lineOpen(7, nullptr, &handle, 0x00020000,
                                                            &TapiRecorder::lineEvent),
                  LINEERR_RESOURCEUNAVAIL);
    }
}

// More lines counted than values stored: the missing ones are such lines.
// A damaged count is held to as many lines as there are COM ports.
TEST_F(CreateDevices, MissingLinesAreLinesThatCannotOpen)
{
    configure("\"NumLines\"=dword:ffffffff\r\n\"Line0\"=\"Desk,COM1,100\"\r\n");
    AtPhoneProvider provider(nullptr);
    DWORD lines = 0;
    DWORD phones = 0;
    ASSERT_EQ(provider.TSPI_providerEnumDevices(1, &lines, &phones, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(lines, 255u);
    ASSERT_EQ(init(provider), 0);
    ASSERT_NE(provider.lineByDeviceID(254), nullptr);
    EXPECT_EQ(provider.lineByDeviceID(255), nullptr);
    EXPECT_EQ(lineNameOf(*provider.lineByDeviceID(254), 254), "Line254");
    HDRVLINE handle{};
    EXPECT_EQ(provider.lineByDeviceID(1)->TSPI_lineOpen(1, nullptr, &handle, 0x00020000,
                                                        &TapiRecorder::lineEvent),
              LINEERR_RESOURCEUNAVAIL);
}

TEST_F(CreateDevices, SecondInitialisationStartsAfresh)
{
    configure("\"NumLines\"=dword:00000002\r\n\"Line0\"=\"Desk,COM1,100\"\r\n"
              "\"Line1\"=\"Fax,COM2,101\"\r\n");
    AtPhoneProvider provider(nullptr);
    ASSERT_EQ(init(provider), 0);
    configure("\"NumLines\"=dword:00000001\r\n\"Line0\"=\"Hall,COM3,102\"\r\n");
    ASSERT_EQ(init(provider, 4), 0);
    ASSERT_NE(provider.lineByDeviceID(4), nullptr);
    EXPECT_EQ(provider.lineByDeviceID(5), nullptr);
    EXPECT_EQ(lineNameOf(*provider.lineByDeviceID(4), 4), "Hall");
}
