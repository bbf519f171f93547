// The silent installation's dialog canceller against the provider's own
// configuration dialog: TUISPI_providerConfig, run the way zk2-register runs
// lineAddProvider, comes back without anyone pressing a button, and the
// configuration in the registry stays as it was (Cancel saves nothing).
// Work that outlasts its time limit is given up in bounded time.
//
//   dialog_canceller_wine_test.exe <path of ZervalisK2.tsp>   (needs an X server)
#include <windows.h>
#include <tapi.h>
#include <tspi.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "installer/dialog_canceller_win32.h"
#include "tests/wine/wine_check.h"
#include "tests/wine/wine_registry.h"

namespace {

const char kLine0[] = "Desk,COM1,100,9600,8N1,";

std::string readLine0()
{
    char value[256] = {};
    DWORD size = sizeof value - 1;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, kConfigKeyPath, "Line0",
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value, &size) != ERROR_SUCCESS)
        return "(missing)";
    return value;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::printf("usage: %s <ZervalisK2.tsp>\n", argv[0]);
        return 2;
    }
    const std::string path = windowsPath(argv[1]);
    CHECK(writeConfiguration(1, {{"Line0", kLine0}}));

    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        std::printf("FAILED: LoadLibrary(%s), error %lu\n", path.c_str(), GetLastError());
        return 1;
    }
    auto providerConfig = reinterpret_cast<decltype(&TUISPI_providerConfig)>(
        reinterpret_cast<void*>(GetProcAddress(library, "TUISPI_providerConfig")));
    CHECK(providerConfig != nullptr);
    if (providerConfig != nullptr) {
        LONG result = -1;
        DialogCanceller canceller;
        const bool finished =
            canceller.run([&] { result = providerConfig(nullptr, nullptr, 1); }, 60000);
        CHECK(finished);
        CHECK(canceller.cancelled() == 1);
        CHECK(result == 0);
        CHECK(readLine0() == kLine0);
    }

    // Work that does not end in time: given up after its limit, then let go.
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const ULONGLONG start = GetTickCount64();
    DialogCanceller patient;
    CHECK(!patient.run([release] { WaitForSingleObject(release, 30000); }, 200));
    CHECK(patient.cancelled() == 0);
    CHECK(GetTickCount64() - start < 20000);
    SetEvent(release);

    FreeLibrary(library);
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kConfigKeyPath, KEY_WOW64_64KEY, 0);
    return checkFailures();
}
