// The Windows build of the provider, loaded the way the telephony service
// loads it: LoadLibrary, every export through GetProcAddress, a configuration
// with two lines in the real registry, and the first calls TAPI makes.
//
//   provider_wine_test.exe <path of ZervalisK2.tsp>
//
// A plain program (no test framework in the Windows build): each failed
// check prints a line; the exit code is the number of failures.
#include <windows.h>
#include <sddl.h>
#include <tapi.h>
#include <tspi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/wine/wine_check.h"
#include "tests/wine/wine_registry.h"
#include "zk2_version.h"

namespace {

const char* const kExportNames[] = {
#define ZK2_EXPORT(kind, name, params, args) #name,
#include "tapi/tspi_exports.inc"
#undef ZK2_EXPORT
    "TSPI_providerConfig",
    "ConfigDlgProc",
};

// Gives the configuration key the access rights of a restricted service
// account ("KR": read only) or back full access ("KA").
bool setKeyAccess(const char* sddl)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConfigKeyPath, 0,
                      READ_CONTROL | WRITE_DAC | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool ok = ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                   &descriptor, nullptr) &&
              RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS;
    LocalFree(descriptor);
    RegCloseKey(key);
    return ok;
}

bool keyWritable()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConfigKeyPath, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

void removeConfiguration()
{
    setKeyAccess("D:(A;;KA;;;WD)");
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kConfigKeyPath, KEY_WOW64_64KEY, 0);
}

void CALLBACK ignoreCompletion(DRV_REQUESTID, LONG) {}

// The version resource, as Explorer and the installer read it: the file
// version of this build and the product's name.
void checkVersionResource(const std::string& path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    CHECK(size > 0);
    if (size == 0)
        return;
    std::string data(size, '\0');
    CHECK(GetFileVersionInfoA(path.c_str(), 0, size, &data[0]));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    CHECK(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize) &&
          fixedSize >= sizeof *fixed);
    if (fixed != nullptr) {
        CHECK(fixed->dwSignature == 0xFEEF04BD);
        CHECK(fixed->dwFileVersionMS ==
              static_cast<DWORD>(ZK2_VERSION_MAJOR << 16 | ZK2_VERSION_MINOR));
        CHECK(fixed->dwFileVersionLS == static_cast<DWORD>(ZK2_VERSION_BUILD << 16));
        CHECK(fixed->dwFileType == VFT_DLL);
    }
    const struct {
        const char* name;
        const char* expected;
    } texts[] = {{"ProductName", ZK2_PRODUCT_NAME},
                 {"FileVersion", ZK2_FILE_VERSION_TEXT},
                 {"ProductVersion", ZK2_FILE_VERSION_TEXT},
                 {"OriginalFilename", "ZervalisK2.tsp"}};
    for (const auto& text : texts) {
        char* value = nullptr;
        UINT length = 0;
        const std::string query = std::string("\\StringFileInfo\\040904B0\\") + text.name;
        const bool found =
            VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length);
        CHECK(found);
        if (found)
            CHECK(std::string(value) == text.expected);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: %s <ZervalisK2.tsp>\n", argv[0]);
        return 2;
    }
    const std::string path = windowsPath(argv[1]);

    checkVersionResource(path);
    CHECK(writeConfiguration(
        2, {{"Line0", "Desk,COM1,100,9600,8N1,"}, {"Line1", "Fax,COM2,101,19200,7E1,9"}}));

    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        std::printf("FAILED: LoadLibrary(%s), error %lu\n", path.c_str(), GetLastError());
        removeConfiguration();
        return 1;
    }

    int resolved = 0;
    for (const char* name : kExportNames) {
        if (GetProcAddress(library, name) != nullptr) {
            ++resolved;
        } else {
            std::printf("FAILED: export %s missing\n", name);
            ++checkFailureCount();
        }
    }
    CHECK(resolved == 59);

    auto enumDevices = reinterpret_cast<decltype(&TSPI_providerEnumDevices)>(
        reinterpret_cast<void*>(GetProcAddress(library, "TSPI_providerEnumDevices")));
    auto negotiate = reinterpret_cast<decltype(&TSPI_lineNegotiateTSPIVersion)>(
        reinterpret_cast<void*>(GetProcAddress(library, "TSPI_lineNegotiateTSPIVersion")));
    auto identify = reinterpret_cast<decltype(&TSPI_providerUIIdentify)>(
        reinterpret_cast<void*>(GetProcAddress(library, "TSPI_providerUIIdentify")));
    auto providerConfig = reinterpret_cast<decltype(&TSPI_providerConfig)>(
        reinterpret_cast<void*>(GetProcAddress(library, "TSPI_providerConfig")));
    if (enumDevices && negotiate && identify && providerConfig) {
        DWORD version = 0;
        CHECK(negotiate(INITIALIZE_NEGOTIATION, 0x00010003, 0x00030000, &version) == 0);
        CHECK(version == 0x00020000);

        DWORD lines = 0, phones = 0;
        CHECK(enumDevices(1, &lines, &phones, nullptr, nullptr, nullptr) == 0);
        CHECK(lines == 2);
        CHECK(phones == 1);

        // The telephony service's account may only read the key: the lines are
        // still found (and built below), because the key is opened for reading
        // only.
        if (setKeyAccess("D:(A;;KR;;;WD)") && !keyWritable()) {
            lines = phones = 0;
            CHECK(enumDevices(1, &lines, &phones, nullptr, nullptr, nullptr) == 0);
            CHECK(lines == 2);
            std::printf("read-only configuration key: %lu lines\n", lines);
        } else {
            std::printf(
                "note: this Wine does not restrict registry access; read-only case not run\n");
        }

        // The user-interface library is this file, by its full path.
        WCHAR name[MAX_PATH];
        std::wmemset(name, L'#', MAX_PATH);
        CHECK(identify(name) == 0);
        WCHAR loaded[MAX_PATH] = {};
        CHECK(GetModuleFileNameW(library, loaded, MAX_PATH) > 0);
        CHECK(std::wcscmp(name, loaded) == 0);
        CHECK(name[1] == L':' && name[2] == L'\\');
        std::printf("user-interface library: %ls\n", name);

        CHECK(providerConfig(nullptr, 1) == 0);
        std::printf("enumerated %lu lines and %lu phone(s); TSPI version 0x%08lX\n", lines, phones,
                    version);
    }

    // Initialisation builds the configured lines; the first one answers its
    // capabilities with the name from the registry.
    auto init = reinterpret_cast<decltype(&TSPI_providerInit)>(
        reinterpret_cast<void*>(GetProcAddress(library, "TSPI_providerInit")));
    auto devCaps = reinterpret_cast<decltype(&TSPI_lineGetDevCaps)>(
        reinterpret_cast<void*>(GetProcAddress(library, "TSPI_lineGetDevCaps")));
    auto shutdown = reinterpret_cast<decltype(&TSPI_providerShutdown)>(
        reinterpret_cast<void*>(GetProcAddress(library, "TSPI_providerShutdown")));
    if (init && devCaps && shutdown) {
        DWORD options = 0;
        CHECK(init(0x00020000, 1, 5, 0, 2, 1, ignoreCompletion, &options) == 0);
        alignas(8) unsigned char buffer[1024] = {};
        auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer);
        caps->dwTotalSize = sizeof buffer;
        CHECK(devCaps(5, 0x00020000, 0, caps) == 0);
        CHECK(caps->dwLineNameSize == sizeof(L"Desk"));
        if (caps->dwLineNameSize == sizeof(L"Desk") &&
            caps->dwLineNameOffset + caps->dwLineNameSize <= sizeof buffer)
            CHECK(std::wcscmp(reinterpret_cast<const WCHAR*>(buffer + caps->dwLineNameOffset),
                              L"Desk") == 0);
        CHECK(devCaps(7, 0x00020000, 0, caps) ==
              static_cast<LONG>(LINEERR_OPERATIONFAILED));  // only device IDs 5 and 6 exist
        CHECK(shutdown(0x00020000, 1) == 0);
    }

    CHECK(FreeLibrary(library));
    removeConfiguration();
    return checkFailures();
}
