/*
 * Checks how COM port names and Windows paths are turned into file paths below the prefix
 * directory, how that directory is chosen, and what the string table returns for an id and a
 * length limit. A name that cannot be mapped gives an empty string. The mapping test relies on the
 * ZK2_PREFIX set by the fixture, while the home directory test changes the environment itself.
 */
#include "config/os_prefix.h"
#include "config/string_resources.h"

#include "prefix_fixture.h"

#include <gtest/gtest.h>

namespace {

class Prefix : public PrefixTest {};

TEST_F(Prefix, MapsComPortsAndDriveC)
{
    EXPECT_EQ(prefixRegistryFile(), dir_ + "/system.reg");
    const struct {
        const char* port;
        std::string device;
    } ports[] = {{"COM1", dir_ + "/dosdevices/com1"},
                 {"com3", dir_ + "/dosdevices/com3"},
                 {"COM10", dir_ + "/dosdevices/com10"},
                 {"COM", ""},
                 {"COMX", ""},
                 {"COM1/../../etc/passwd", ""},
                 {"LPT1", ""},
                 {"", ""}};
    for (const auto& p : ports)
        EXPECT_EQ(prefixDevicePath(p.port), p.device) << p.port;

    // Only absolute paths on drive C: map. Single dots are dropped, and C:\a\..\..\x is refused
    // because its second .. would climb above drive_c.
    const struct {
        const char* windows;
        std::string file;
    } paths[] = {{"C:\\TSPITrace.dat", dir_ + "/drive_c/TSPITrace.dat"},
                 {"c:\\a\\.\\b", dir_ + "/drive_c/a/b"},
                 {"C:\\a\\..\\..\\x", ""},
                 {"D:\\x", ""},
                 {"TSPITrace.dat", ""},
                 {"C:x", ""}};
    for (const auto& p : paths)
        EXPECT_EQ(prefixDrivePath(p.windows), p.file) << p.windows;
}

TEST_F(Prefix, DefaultsToTheHomeDirectory)
{
    unsetenv("ZK2_PREFIX");
    // Copied into a string before HOME is replaced, since the pointer from getenv may not stay
    // valid after the setenv that follows.
    const std::string home = getenv("HOME") ? getenv("HOME") : "";
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(prefixDirectory(), "/home/someone/.zervalisk2");
    setenv("ZK2_PREFIX", "", 1);
    EXPECT_EQ(prefixDirectory(), "/home/someone/.zervalisk2");
    setenv("ZK2_PREFIX", "/tmp/p/", 1);
    EXPECT_EQ(prefixDirectory(), "/tmp/p");
    setenv("HOME", home.c_str(), 1);
}

TEST(StringResources, HoldTheLibrarysTexts)
{
    EXPECT_EQ(loadStringResource(nullptr, IDS_CONFIG_KEY_PATH),
              "Software\\Microsoft\\TSPINTERFACE\\ZervalisK2");
    EXPECT_EQ(loadStringResource(nullptr, IDS_LINE_COUNT_VALUE, 19), "NumLines");
    EXPECT_EQ(loadStringResource(nullptr, IDS_DEFAULT_LINE), "Zervalis,COM1,0");
    EXPECT_EQ(loadStringResource(nullptr, IDS_UI_LIBRARY_NAME, 79), "ZervalisK2.tsp");
    EXPECT_EQ(loadStringResource(nullptr, IDS_PROVIDER_FILE_NAME, 79), "ZervalisK2.tsp");
    EXPECT_EQ(loadStringResource(nullptr, 6), "");
    EXPECT_EQ(loadStringResource(nullptr, IDS_LINE_COUNT_VALUE, 3), "Num");
}

}  // namespace
