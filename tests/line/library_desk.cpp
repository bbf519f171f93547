/*
 * Builds a throwaway prefix, runs the phone simulator behind its COM1 and drives the provider
 * library through function pointers looked up by name. The prefix, the environment variable and
 * the simulator are in place before the library is loaded and initialised. Teardown runs provider
 * first, then simulator, then directory, and skips whatever a failed start never reached.
 */
#include "tests/line/library_desk.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/line/tapi_recorder.h"

namespace linetest {

namespace {

// A fatal assertion returns only from the function it stands in, so after a missing export load()
// goes on to the next name; the ASSERT_NO_FATAL_FAILURE around load() is what ends start().
template <class F>
void resolve(void* library, F& function, const char* name)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    ASSERT_NE(function, nullptr) << name;
}

}  // namespace

LibraryDesk::~LibraryDesk()
{
    if (library_ != nullptr) {
        if (line != HDRVLINE{})
            tspi.lineClose(line);
        tspi.providerShutdown(kVersion, 1);
        // Comes after the last call through tspi, since those pointers lead into the library's
        // code.
        dlclose(library_);
    }
    if (sim)
        sim->stop();
    unsetenv("ZK2_PREFIX");
    if (!prefix.empty())
        std::filesystem::remove_all(prefix);
}

void LibraryDesk::start(zk2::sim::SimulatorOptions options, const std::string& moreValues)
{
    // A writable array, because mkdtemp replaces the X characters in place; from then on dir holds
    // the real path.
    char dir[] = "/tmp/zk2-desk-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    prefix = dir;
    std::filesystem::create_directories(prefix + "/dosdevices");
    std::filesystem::create_directories(prefix + "/drive_c");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // library is loaded.
    std::ofstream(prefix + "/system.reg")
        << "REGEDIT4\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\TSPINTERFACE\\ZervalisK2]\r\n"
           "\"NumLines\"=dword:00000001\r\n\"Line0\"=\"Desk,COM1,100,9600,8N1,3\"\r\n"
        << moreValues;
    setenv("ZK2_PREFIX", dir, 1);

    options.linkPath = prefix + "/dosdevices/com1";
    sim = std::make_unique<zk2::sim::PhoneSimulator>(options);
    std::string error;
    ASSERT_TRUE(sim->start(&error)) << error;

    // The recorder is one instance shared by all tests; without the reset, messages from an
    // earlier test would remain.
    TapiRecorder::instance().reset();
    ASSERT_NO_FATAL_FAILURE(load());
    DWORD lines = 0, phones = 0;
    ASSERT_EQ(tspi.providerEnumDevices(1, &lines, &phones, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(lines, 1u);
    DWORD initOptions = 0;
    ASSERT_EQ(tspi.providerInit(kVersion, 1, 0, 0, 1, 1, &TapiRecorder::completion, &initOptions),
              0);
}

void LibraryDesk::load()
{
    // RTLD_NOW makes an unresolved function fail here, with dlerror() naming it, not at a later
    // call.
    library_ = dlopen(ZK2_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    resolve(library_, tspi.providerEnumDevices, "TSPI_providerEnumDevices");
    resolve(library_, tspi.providerInit, "TSPI_providerInit");
    resolve(library_, tspi.providerShutdown, "TSPI_providerShutdown");
    resolve(library_, tspi.lineOpen, "TSPI_lineOpen");
    resolve(library_, tspi.lineClose, "TSPI_lineClose");
    resolve(library_, tspi.lineSetStatusMessages, "TSPI_lineSetStatusMessages");
    resolve(library_, tspi.lineMakeCall, "TSPI_lineMakeCall");
    resolve(library_, tspi.lineAnswer, "TSPI_lineAnswer");
    resolve(library_, tspi.lineDrop, "TSPI_lineDrop");
    resolve(library_, tspi.lineCloseCall, "TSPI_lineCloseCall");
    resolve(library_, tspi.lineDial, "TSPI_lineDial");
    resolve(library_, tspi.lineRedirect, "TSPI_lineRedirect");
    resolve(library_, tspi.lineSwapHold, "TSPI_lineSwapHold");
    resolve(library_, tspi.lineSetupTransfer, "TSPI_lineSetupTransfer");
    resolve(library_, tspi.lineCompleteTransfer, "TSPI_lineCompleteTransfer");
    resolve(library_, tspi.linePrepareAddToConference, "TSPI_linePrepareAddToConference");
    resolve(library_, tspi.lineAddToConference, "TSPI_lineAddToConference");
    resolve(library_, tspi.lineGetCallInfo, "TSPI_lineGetCallInfo");
    resolve(library_, tspi.lineGetCallStatus, "TSPI_lineGetCallStatus");
    resolve(library_, tspi.lineGetLineDevStatus, "TSPI_lineGetLineDevStatus");
    resolve(library_, tspi.lineGetDevCaps, "TSPI_lineGetDevCaps");
    resolve(library_, tspi.lineGetAddressCaps, "TSPI_lineGetAddressCaps");
    resolve(library_, tspi.lineSetAppSpecific, "TSPI_lineSetAppSpecific");
}

}  // namespace linetest
