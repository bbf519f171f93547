// The native product library as a host loads it: the provider exists as soon
// as the library is loaded, all 59 names resolve, and the first calls TAPI
// makes answer as they do on Windows.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tapi/tapi_types.h"
#include "tests/provider/temp_prefix.h"

namespace {

// Collects the words that follow EXPORTS in the module definition file. The file must list bare
// names, since an ordinal or a remark there would count as a name too. If the file cannot be
// opened the list is empty, and the count check in the test fails.
std::vector<std::string> exportNames()
{
    std::ifstream def(ZK2_DEF_FILE);
    std::vector<std::string> names;
    std::string word;
    bool inExports = false;
    while (def >> word) {
        // Tested before the flag is set, so the word EXPORTS itself is not collected.
        if (inExports)
            names.push_back(word);
        if (word == "EXPORTS")
            inExports = true;
    }
    return names;
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(prefix_.valid());
        // The prefix exists by now, so code that runs while the library loads already sees
        // ZK2_PREFIX. RTLD_NOW binds the functions at once, which makes an unresolved one fail
        // here and not in a later call.
        handle_ = dlopen(ZK2_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // Google Test runs TearDown even after a failed SetUp, so the handle may be null.
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    template <typename F>
    F resolve(const char* name)
    {
        // dlsym knows no types. The type given by the caller must match the exported function, and
        // a missing name gives null.
        return reinterpret_cast<F>(dlsym(handle_, name));
    }
    TempPrefix prefix_;
    void* handle_ = nullptr;
};

TEST_F(LibraryTest, AllExportsResolve)
{
    const std::vector<std::string> names = exportNames();
    ASSERT_EQ(names.size(), 59u);
    for (const std::string& name : names)
        EXPECT_NE(dlsym(handle_, name.c_str()), nullptr) << name;
}

TEST_F(LibraryTest, FirstCallsOfTheTelephonyServiceAnswer)
{
    // Written after the library was loaded, so the two lines reported below must have been read
    // later than that.
    prefix_.writeRegistry(
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\TSPINTERFACE\\ZervalisK2]\r\n"
        "\"NumLines\"=dword:00000002\r\n\"Line0\"=\"Desk,COM1,100\"\r\n\"Line1\"=\"Fax,COM2,"
        "101\"\r\n");

    auto negotiate =
        resolve<LONG (*)(DWORD, DWORD, DWORD, LPDWORD)>("TSPI_lineNegotiateTSPIVersion");
    auto enumerate = resolve<LONG (*)(DWORD, LPDWORD, LPDWORD, HPROVIDER, LINEEVENT, PHONEEVENT)>(
        "TSPI_providerEnumDevices");
    auto identify = resolve<LONG (*)(LPWSTR)>("TSPI_providerUIIdentify");
    auto phoneOpen =
        resolve<LONG (*)(DWORD, HTAPIPHONE, LPHDRVPHONE, DWORD, PHONEEVENT)>("TSPI_phoneOpen");
    // Stops the test before a missing function would be called through a null pointer.
    ASSERT_TRUE(negotiate && enumerate && identify && phoneOpen);

    DWORD version = 0;
    EXPECT_EQ(negotiate(INITIALIZE_NEGOTIATION, 0x00010003, 0x00030000, &version), 0);
    EXPECT_EQ(version, 0x00020000u);
    DWORD lines = 0, phones = 0;
    EXPECT_EQ(enumerate(1, &lines, &phones, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(phones, 1u);
    WCHAR name[260] = {};
    EXPECT_EQ(identify(name), 0);
    const std::u16string path(reinterpret_cast<const char16_t*>(name));
    // The library's own full path.
    EXPECT_EQ(path.front(), u'/');
    // A slash, 13 characters of name and 3 of suffix make the 17 compared here.
    EXPECT_EQ(path.substr(path.size() - 17), u"/libZervalisK2.so");
    HDRVPHONE phone = nullptr;
    EXPECT_EQ(phoneOpen(0, nullptr, &phone, 0x00020000, nullptr),
              0);  // the phone answers without effect
    EXPECT_EQ(phone, nullptr);
}

}  // namespace
