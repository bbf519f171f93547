// The Windows build of the provider unloaded by a host that never calls
// TSPI_providerShutdown: FreeLibrary returns at once, whether a line is open
// or not, and the process ends cleanly afterwards.
//
//   unload_wine_test.exe <path of ZervalisK2.tsp> closed|open
//
// COM1 leads to an answering pty telephone (unload_wine_test.sh). Each round
// is a process of its own and loads the library once (Wine 8's loader faults
// when a library that used a COM port is loaded again after it was really
// unloaded):
//   closed  a line opened and closed again: FreeLibrary returns and the
//           module stays mapped, because the provider's configuration
//           watcher holds it from TSPI_providerInit to TSPI_providerShutdown;
//   open    a line left open: FreeLibrary returns and the module stays
//           mapped, held by the watcher and the line's threads.
// Those threads run on until the process ends, which then ends cleanly.
// FreeLibrary runs on a thread of its own, waited for with a bound: a
// loader lock held for ever cannot be got out of otherwise, so the program
// then ends itself at once with a failure.
//
// A plain program: each failed check prints a line; the exit code is the
// number of failures.
#include <windows.h>
#include <tapi.h>
#include <tspi.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/wine/wine_check.h"
#include "tests/wine/wine_registry.h"

namespace {

constexpr DWORD kVersion = 0x00020000;
constexpr DWORD kProviderID = 1;
constexpr DWORD kLineBase = 5;
constexpr DWORD kUnloadLimitMs = 10000;
constexpr UINT kHungExitCode = 99;

void CALLBACK ignoreCompletion(DRV_REQUESTID, LONG) {}
void CALLBACK ignoreLineEvent(HTAPILINE, HTAPICALL, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

template <typename Function>
Function exported(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// Whether the page at `address` is still mapped (an unloaded module's
// pages are released).
bool mapped(const void* address)
{
    MEMORY_BASIC_INFORMATION info{};
    return VirtualQuery(address, &info, sizeof info) == sizeof info && info.State == MEM_COMMIT;
}

DWORD WINAPI unloadLibrary(LPVOID library)
{
    return FreeLibrary(static_cast<HMODULE>(library)) ? 1 : 0;
}

// FreeLibrary within the bound, or the end of the process.
void freeLibraryBounded(HMODULE library, const char* round)
{
    const HANDLE unloader = CreateThread(nullptr, 0, &unloadLibrary, library, 0, nullptr);
    CHECK(unloader != nullptr);
    if (unloader == nullptr)
        return;
    if (WaitForSingleObject(unloader, kUnloadLimitMs) != WAIT_OBJECT_0) {
        std::printf("FAILED (%s): FreeLibrary has not returned after %lu ms\n", round,
                    kUnloadLimitMs);
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), kHungExitCode);
    }
    DWORD freed = 0;
    GetExitCodeThread(unloader, &freed);
    CloseHandle(unloader);
    CHECK(freed == 1);
}

// Loads the library, initialises the provider and opens its line; with
// `closeFirst` closes it again. Then unloads the library without shutting
// the provider down and checks whether the module is still mapped.
void unloadRound(const std::string& path, bool closeFirst)
{
    const char* round = closeFirst ? "closed" : "open";
    HMODULE library = LoadLibraryA(path.c_str());
    if (library == nullptr) {
        std::printf("FAILED (%s): LoadLibrary(%s), error %lu\n", round, path.c_str(),
                    GetLastError());
        ++checkFailureCount();
        return;
    }
    auto enumDevices =
        exported<decltype(&TSPI_providerEnumDevices)>(library, "TSPI_providerEnumDevices");
    auto init = exported<decltype(&TSPI_providerInit)>(library, "TSPI_providerInit");
    auto lineOpen = exported<decltype(&TSPI_lineOpen)>(library, "TSPI_lineOpen");
    auto lineClose = exported<decltype(&TSPI_lineClose)>(library, "TSPI_lineClose");
    CHECK(enumDevices && init && lineOpen && lineClose);
    if (!(enumDevices && init && lineOpen && lineClose))
        return;

    DWORD lines = 0, phones = 0;
    CHECK(enumDevices(kProviderID, &lines, &phones, nullptr, nullptr, nullptr) == 0);
    CHECK(lines == 1);
    DWORD options = 0;
    CHECK(init(kVersion, kProviderID, kLineBase, 0, lines, phones, ignoreCompletion, &options) ==
          0);
    HDRVLINE line = nullptr;
    const LONG opened = lineOpen(kLineBase, reinterpret_cast<HTAPILINE>(std::uintptr_t{0x51}),
                                 &line, kVersion, ignoreLineEvent);
    CHECK(opened == 0);
    std::printf("%s: line opened (%ld)\n", round, opened);
    if (opened == 0 && closeFirst)
        CHECK(lineClose(line) == 0);

    freeLibraryBounded(library, round);
    std::printf("%s: FreeLibrary returned\n", round);
    const void* code = reinterpret_cast<const void*>(lineOpen);
    // The watcher (and an open line's threads) hold it.
    CHECK(mapped(code));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string round = argc == 3 ? argv[2] : "";
    if (round != "closed" && round != "open") {
        std::printf("usage: %s <ZervalisK2.tsp> closed|open\n", argv[0]);
        return 2;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    CHECK(writeConfiguration(1, {{"Line0", "Desk,COM1,100,9600,8N1,"}}));
    unloadRound(windowsPath(argv[1]), round == "closed");
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kConfigKeyPath, KEY_WOW64_64KEY, 0);
    // Returning ends the process, in the open round with the line's threads
    // still running: they end with it, and the library's detach touches
    // nothing.
    return checkFailures();
}
