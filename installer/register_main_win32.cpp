// zk2-register: adds ZervalisK2.tsp to the Windows telephony service and
// removes it again. The installer runs the copy that matches the telephony
// service (64-bit on 64-bit Windows): TAPI loads the provider into this
// process to ask it about its installation, so its bitness must be the
// provider's.
//
//   zk2-register add <provider file name> [--quiet] [--registered-ok]
//   zk2-register remove <provider file name>
//   zk2-register configure <lines> <trace>
//
// "add" calls lineAddProvider, which has the provider refuse a second copy
// and show its configuration dialog; --quiet cancels that dialog, so the
// configuration stays as it is (a deployment writes it to the registry
// beforehand). --registered-ok counts a provider registered before (an
// update) as done, for the Windows Installer, which fails on any other exit
// code than 0. "remove" calls lineRemoveProvider for every registration of
// that file name; the provider then deletes its configuration.
//
// "configure" writes that configuration, the Windows Installer's properties
// LINES and TRACE: <lines> holds the line values separated by ";", each
// "name,port,number[,baud rate,format,suffix]", checked and saved as the
// host console's "config" commands do (Line0 ... and NumLines, in the order
// of the configuration dialog's save); an empty <lines> leaves the lines as
// they are. <trace> is the "Trace" level (a number; empty: left as it is).
//
// A windows program without a console window: the result is the exit code.
//
// It runs elevated from the program folder, so it imports no DLL that the
// loader would look for there first: tapi32.dll is loaded from the system
// folder only (LOAD_LIBRARY_SEARCH_SYSTEM32), and so is every DLL loaded
// after it.
#include <windows.h>
#include <shellapi.h>
#include <tapi.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "installer/dialog_canceller_win32.h"
#include "installer/register_configure_win32.h"
#include "ui/provider_list.h"

namespace {

// Exit codes, read by the installer (register_configure_win32.h has the
// rest).
constexpr int kUsage = 1;
constexpr int kRefused = 2;
constexpr int kAlreadyRegistered = 3;

constexpr DWORD kApiVersion = 0x00020000;
// A silent installation gives up on TAPI after this long.
constexpr DWORD kQuietAddTimeoutMs = 5 * 60 * 1000;

// What lineAddProvider gave back. A quiet call that outlasts its time limit
// goes on in its own thread after addProvider has returned, so the call owns
// its name and its results together with that thread.
struct AddOutcome {
    DWORD id = 0;
    LONG result = LINEERR_OPERATIONFAILED;
};

// TAPI's installation functions, from the system folder's tapi32.dll.
struct Tapi {
    decltype(&lineAddProviderA) addProvider = nullptr;
    decltype(&lineGetProviderListA) getProviderList = nullptr;
    decltype(&lineRemoveProvider) removeProvider = nullptr;
};

template <typename Function>
Function lookUp(HMODULE module, const char* name)
{
    // Through the generic function type, which any function pointer converts
    // to and from without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

bool loadTapi(Tapi& tapi)
{
    HMODULE module = LoadLibraryExA("tapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr)
        return false;
    tapi.addProvider = lookUp<decltype(tapi.addProvider)>(module, "lineAddProviderA");
    tapi.getProviderList = lookUp<decltype(tapi.getProviderList)>(module, "lineGetProviderListA");
    tapi.removeProvider = lookUp<decltype(tapi.removeProvider)>(module, "lineRemoveProvider");
    return tapi.addProvider && tapi.getProviderList && tapi.removeProvider;
}

Tapi tapi;

int addProvider(const std::string& fileName, bool quiet)
{
    const auto outcome = std::make_shared<AddOutcome>();
    const auto add = [outcome, fileName] {
        outcome->result = tapi.addProvider(fileName.c_str(), nullptr, &outcome->id);
    };
    if (quiet) {
        DialogCanceller canceller;
        if (!canceller.run(add, kQuietAddTimeoutMs))
            return kRefused;
    } else {
        add();
    }
    if (outcome->result == 0)
        return kDone;
    return outcome->result == static_cast<LONG>(LINEERR_NOMULTIPLEINSTANCE) ? kAlreadyRegistered
                                                                            : kRefused;
}

int removeProvider(const std::string& fileName)
{
    std::vector<std::uint32_t> ids;
    const FillProviderList fill = [](std::vector<std::uint32_t>& list) {
        return static_cast<std::int32_t>(
            tapi.getProviderList(kApiVersion, reinterpret_cast<LINEPROVIDERLIST*>(list.data())));
    };
    if (registeredProviderIds(fill, fileName, ids) != 0)
        return kRefused;
    int exitCode = kDone;
    for (std::uint32_t id : ids) {
        if (tapi.removeProvider(id, nullptr) != 0)
            exitCode = kRefused;
    }
    return exitCode;
}

// The arguments as Windows gives them, in UTF-16, each turned into UTF-8:
// the configuration's commands take line names in UTF-8 ("Büro"), whatever
// the desk's ANSI code page.
std::vector<std::string> utf8Arguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr)
        return arguments;
    for (int i = 0; i < count; ++i) {
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
        if (bytes > 0)
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &text[0], bytes, nullptr, nullptr);
        text.resize(text.size() - 1);  // the terminator
        arguments.push_back(std::move(text));
    }
    LocalFree(wide);
    return arguments;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    // Every DLL loaded from here on comes from the system folder.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    const std::vector<std::string> argv = utf8Arguments();
    const int argc = static_cast<int>(argv.size());
    if (argc < 3 || argc > 5)
        return kUsage;
    const std::string& command = argv[1];
    if (command == "configure")
        return argc == 4 ? configureDesk(argv[2], argv[3]) : kUsage;
    const std::string& fileName = argv[2];
    bool quiet = false;
    bool registeredOk = false;
    for (int i = 3; i < argc; ++i) {
        if (argv[i] == "--quiet")
            quiet = true;
        else if (argv[i] == "--registered-ok")
            registeredOk = true;
        else
            return kUsage;
    }
    if (!loadTapi(tapi))
        return kRefused;
    if (command == "add") {
        const int result = addProvider(fileName, quiet);
        return registeredOk && result == kAlreadyRegistered ? kDone : result;
    }
    if (command == "remove" && argc == 3)
        return removeProvider(fileName);
    return kUsage;
}
