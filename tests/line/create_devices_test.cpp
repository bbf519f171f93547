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

TEST_F(CreateDevices, WhatCannotBeBuilt)
{
    struct Case {
        const char* what;
        std::string values;  // empty: no configuration key at all
        LONG result;
        std::size_t lines;
    };
    const std::string one = "\"Line0\"=\"Desk,COM1,100\"\r\n";
    const std::string two = "\"NumLines\"=dword:00000002\r\n" + one;
    const Case cases[] = {
        {"no key", "", 0, 0},
        {"no line count", one, 0, 0},
        {"no lines", "\"NumLines\"=dword:00000000\r\n" + one, 0, 0},
        {"second value missing", two, LINEERR_OPERATIONFAILED, 1},
        {"port of five characters", two + "\"Line1\"=\"Fax,COM10,1\"\r\n", LINEERR_OPERATIONFAILED,
         1},
        {"no port", "\"NumLines\"=dword:00000001\r\n\"Line0\"=\"Desk\"\r\n",
         LINEERR_OPERATIONFAILED, 0},
        {"value longer than 256 bytes",
         two + "\"Line1\"=\"" + std::string(260, 'n') + ",COM2,101\"\r\n", LINEERR_OPERATIONFAILED,
         1},
        {"count far above the values", "\"NumLines\"=dword:ffffffff\r\n" + one,
         LINEERR_OPERATIONFAILED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(prefix_ + "/system.reg");
        if (!c.values.empty())
            configure(c.values);
        AtPhoneProvider provider(nullptr);
        EXPECT_EQ(init(provider), c.result);
        for (DWORD id = 0; id < 3; ++id)
            EXPECT_EQ(provider.lineByDeviceID(id) != nullptr, id < c.lines) << id;
    }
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
