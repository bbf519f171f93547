// The provider following its configuration while it runs: lines added and
// removed at the end, lines changed in place, changes it leaves for the next
// initialisation, the watcher acting once a save has settled, shutdown
// while a change is pending, and lines open or in a call when their
// configuration changes (the telephone simulator on a pseudo-terminal).
#include <cctype>
#include <cstdlib>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/diagnostics.h"
#include "line/tsp_line.h"
#include "provider/at_phone_provider.h"
#include "tests/line/tapi_recorder.h"
#include "tools/simulator/phone_simulator.h"

using namespace linetest;
using namespace std::chrono_literals;

namespace {

// Registry file header and section line that save() writes ahead of the values. In this format
// values belong to the section above them, so the text from lines() must follow directly.
const char* const kKey =
    "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\TSPINTERFACE\\ZervalisK2]\r\n";
// An opaque handle, never dereferenced here; the first test compares it with param1 of LINE_CREATE
// to see that the provider hands back the handle it was given.
const HPROVIDER kProvider = reinterpret_cast<HPROVIDER>(0x5150);
const HTAPILINE kTapiLine = reinterpret_cast<HTAPILINE>(0x4001);
constexpr DWORD kVersion = 0x00020000;

// Builds the values of the key, numbering the lines by their position in the vector. Two entries
// give NumLines=dword:00000002, Line0 and Line1. The seven fixed zeros leave room for one digit,
// so this holds for up to nine lines.
std::string lines(const std::vector<std::string>& values)
{
    std::string text = "\"NumLines\"=dword:0000000" + std::to_string(values.size()) + "\r\n";
    for (std::size_t i = 0; i < values.size(); ++i)
        text += "\"Line" + std::to_string(i) + "\"=\"" + values[i] + "\"\r\n";
    return text;
}

// Gives each test its own temporary prefix directory holding system.reg, and collects diagnostics
// in the fixture. TAPI messages go to the TapiRecorder singleton, which outlives a test and is
// therefore reset in SetUp. The tests build their provider as a local of the body, so it is gone
// before TearDown deletes the directory.
class LiveConfig : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must be a writable array: mkdtemp replaces the X's in place, and dir then holds the real
        // path used below.
        char dir[] = "/tmp/zk2-live-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        prefix_ = dir;
        setenv("ZK2_PREFIX", dir, 1);
        TapiRecorder::instance().reset();
        setDiagnosticRecorder([this](const Diagnostic& d) { diagnostics_.push_back(d); });
    }
    void TearDown() override
    {
        // The recorder's lambda captures this fixture, so it is detached before the fixture is
        // destroyed.
        setDiagnosticRecorder({});
        unsetenv("ZK2_PREFIX");
        std::filesystem::remove_all(prefix_);
    }

    // Saves as every writer does: a new file renamed over the old one.
    void save(const std::vector<std::string>& values)
    {
        // The temporary file sits in the same directory, so the rename replaces system.reg in one
        // step and a reader sees either the old or the new text, never half of one.
        const std::string temp = prefix_ + "/system.reg.new";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is renamed.
        std::ofstream(temp) << kKey << lines(values);
        std::filesystem::rename(temp, prefix_ + "/system.reg");
    }

    // Brings the provider up as TAPI would: the configuration is saved first, then enumerated, and
    // the counts from the enumeration go into the initialisation. base is the device ID of the
    // first line; base 4 with two lines gives IDs 4 and 5.
    void start(AtPhoneProvider& provider, const std::vector<std::string>& values, DWORD base = 0)
    {
        save(values);
        DWORD numLines = 0, numPhones = 0, options = 0;
        ASSERT_EQ(provider.TSPI_providerEnumDevices(1, &numLines, &numPhones, kProvider,
                                                    &TapiRecorder::lineEvent, nullptr),
                  0);
        ASSERT_EQ(provider.TSPI_providerInit(0x00020000, 1, base, 0, numLines, numPhones,
                                             &TapiRecorder::completion, &options),
                  0);
    }

    // Takes the matching records present at this moment, in recorded order, and does not wait.
    // That suits checks right after followConfiguration(); for something another thread will send,
    // use received() or waitFor() first.
    static std::vector<TapiRecord> messages(DWORD message)
    {
        std::vector<TapiRecord> found;
        for (const TapiRecord& r : TapiRecorder::instance().records()) {
            if (!r.completion && r.message == message)
                found.push_back(r);
        }
        return found;
    }

    // The changes the provider reported as put off. Tests count these to tell a deferred change
    // from one that was applied or went unnoticed.
    std::vector<Diagnostic> deferred() const
    {
        std::vector<Diagnostic> found;
        for (const Diagnostic& d : diagnostics_) {
            if (d.event == DiagnosticEvent::ConfigurationDeferred)
                found.push_back(d);
        }
        return found;
    }

    // Reads the line's name through its device capabilities. A refused device ID yields "", which
    // the tests use as the sign that a line is not reachable under that ID.
    static std::string nameOf(TspProvider& provider, DWORD deviceID)
    {
        std::vector<unsigned char> caps(600);
        auto* devCaps = reinterpret_cast<LINEDEVCAPS*>(caps.data());
        // The caller states the size of the buffer, and the name lies behind the fixed part of the
        // structure, at an offset counted from its start.
        devCaps->dwTotalSize = 600;
        if (provider.TSPI_lineGetDevCaps(deviceID, 0x00020000, 0, devCaps) != 0)
            return "";
        std::string name;
        // The size counts bytes, two per character, including the terminating null. "Desk" takes
        // 10 bytes, so i runs over 0, 2, 4 and 6 and stops before the terminator. Writing i + 2
        // rather than subtracting from the size keeps a size of 0 from wrapping round. Only the
        // low byte is kept, which is enough for the ASCII names used here.
        for (DWORD i = 0; i + 2 < devCaps->dwLineNameSize; i += 2)
            name.push_back(static_cast<char>(caps[devCaps->dwLineNameOffset + i]));
        return name;
    }

    // The telephone simulator on a pseudo-terminal that the prefix maps to
    // the port (COM1, COM2, ...).
    void plugTelephone(const std::string& port)
    {
        std::filesystem::create_directories(prefix_ + "/dosdevices");
        zk2::sim::SimulatorOptions options;
        // The link name is in lower case, so "COM1" becomes dosdevices/com1.
        options.linkPath = prefix_ + "/dosdevices/" + lower(port);
        options.pacing = false;
        options.answerDelay = 1ms;
        sim_ = std::make_unique<zk2::sim::PhoneSimulator>(options);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
    }

    // Opens the line as TAPI does and waits until the telephone reports.
    void openLine(AtPhoneProvider& provider, DWORD deviceID, HDRVLINE& hdLine)
    {
        ASSERT_EQ(provider.TSPI_lineOpen(deviceID, kTapiLine, &hdLine, kVersion,
                                         &TapiRecorder::lineEvent),
                  0);
        // Opening alone does not show that the telephone has been set up. Waiting for this command
        // and then for the simulator's output to drain keeps a later ring or configuration change
        // from mixing with the opening exchange.
        ASSERT_TRUE(sim_->waitForCommand("AT$STA1", 2s));
        ASSERT_TRUE(sim_->waitForOutputDrained(2s));
    }

    static std::string lower(std::string text)
    {
        // The cast to unsigned char matters because tolower is undefined for negative char values.
        for (char& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    // Waits for the message, unlike messages(), and returns false if it has not come by the time
    // waitFor gives up. It is meant for messages sent from the watcher's thread.
    static bool received(DWORD message)
    {
        return TapiRecorder::instance().waitFor([message](const std::vector<TapiRecord>& records) {
            for (const TapiRecord& r : records) {
                if (!r.completion && r.message == message)
                    return true;
            }
            return false;
        });
    }

    std::string prefix_;
    std::vector<Diagnostic> diagnostics_;
    // Stays null in tests that open no line. As a member it outlives the provider, which is local
    // to the test body.
    std::unique_ptr<zk2::sim::PhoneSimulator> sim_;
};

}  // namespace

TEST_F(LiveConfig, ALineAddedAtTheEndIsAnnouncedAndReachableOnceBound)
{
    AtPhoneProvider provider(nullptr);
    start(provider, {"Desk,COM1,100"}, 4);
    save({"Desk,COM1,100", "Hall,COM2,200"});
    // Called directly instead of waiting for the watcher, so the result can be checked as soon as
    // it returns.
    provider.liveConfiguration().followConfiguration();

    const auto created = messages(LINE_CREATE);
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].param1, reinterpret_cast<DWORD_PTR>(kProvider));
    // LINE_CREATE carries a temporary ID in param2. TAPI returns it in
    // TSPI_providerCreateLineDevice together with the final device ID, here 9, and that binding
    // works once: the second attempt with ID 10 is refused.
    const DWORD temporaryID = static_cast<DWORD>(created[0].param2);
    // Not reachable before TAPI bound it; TAPI's ID need not follow the others.
    EXPECT_EQ(nameOf(provider, 5), "");
    EXPECT_EQ(provider.TSPI_providerCreateLineDevice(temporaryID + 100, 9), LINEERR_BADDEVICEID);
    EXPECT_EQ(provider.TSPI_providerCreateLineDevice(temporaryID, 9), 0);
    EXPECT_EQ(provider.TSPI_providerCreateLineDevice(temporaryID, 10), LINEERR_BADDEVICEID);
    EXPECT_EQ(nameOf(provider, 9), "Hall");
    EXPECT_EQ(nameOf(provider, 4), "Desk");

    // Read again unchanged: nothing more is announced.
    provider.liveConfiguration().followConfiguration();
    EXPECT_EQ(messages(LINE_CREATE).size(), 1u);
    provider.TSPI_providerShutdown(0x00020000, 1);
}

TEST_F(LiveConfig, ALineRemovedAtTheEndIsWithdrawnAndItsDeviceIDRefused)
{
    AtPhoneProvider provider(nullptr);
    start(provider, {"Desk,COM1,100", "Hall,COM2,200"}, 4);
    save({"Desk,COM1,100"});
    provider.liveConfiguration().followConfiguration();

    const auto removed = messages(LINE_REMOVE);
    ASSERT_EQ(removed.size(), 1u);
    // Base 4 plus position 1: "Hall" had device ID 5.
    EXPECT_EQ(removed[0].param1, 5u);
    LINEDEVCAPS caps{};
    caps.dwTotalSize = sizeof caps;
    EXPECT_EQ(provider.TSPI_lineGetDevCaps(5, 0x00020000, 0, &caps), LINEERR_BADDEVICEID);
    HDRVLINE hdLine = nullptr;
    EXPECT_EQ(provider.TSPI_lineOpen(5, nullptr, &hdLine, 0x00020000, &TapiRecorder::lineEvent),
              LINEERR_BADDEVICEID);
    EXPECT_EQ(nameOf(provider, 4), "Desk");

    // The same line added again is a new line with a new device ID.
    save({"Desk,COM1,100", "Hall,COM2,200"});
    provider.liveConfiguration().followConfiguration();
    ASSERT_EQ(messages(LINE_CREATE).size(), 1u);
    EXPECT_EQ(provider.TSPI_providerCreateLineDevice(messages(LINE_CREATE)[0].param2, 6), 0);
    EXPECT_EQ(nameOf(provider, 6), "Hall");
    // Binding the new line to 6 must not revive the withdrawn ID 5.
    EXPECT_EQ(provider.TSPI_lineGetDevCaps(5, 0x00020000, 0, &caps), LINEERR_BADDEVICEID);
    provider.TSPI_providerShutdown(0x00020000, 1);
}

// Device IDs follow the position in the configuration. If B were dropped from A, B, C, then C
// would move to position 1 and answer under the ID that TAPI knows as B. Each case must therefore
// leave all three names in place, send no message and report one deferral.
TEST_F(LiveConfig, ChangesThatWouldShiftDeviceIDsWaitForTheNextInitialisation)
{
    const struct {
        const char* what;
        std::vector<std::string> saved;
    } cases[] = {
        {"removed in the middle", {"A,COM1,100", "C,COM3,300"}},
        {"removed at the front", {"B,COM2,200", "C,COM3,300"}},
        {"added in the middle", {"A,COM1,100", "X,COM4,400", "B,COM2,200", "C,COM3,300"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TapiRecorder::instance().reset();
        diagnostics_.clear();
        setDiagnosticRecorder([this](const Diagnostic& d) { diagnostics_.push_back(d); });
        AtPhoneProvider provider(nullptr);
        start(provider, {"A,COM1,100", "B,COM2,200", "C,COM3,300"});
        save(c.saved);
        provider.liveConfiguration().followConfiguration();
        EXPECT_TRUE(messages(LINE_CREATE).empty());
        EXPECT_TRUE(messages(LINE_REMOVE).empty());
        EXPECT_EQ(deferred().size(), 1u);
        EXPECT_EQ(nameOf(provider, 0), "A");
        EXPECT_EQ(nameOf(provider, 1), "B");
        EXPECT_EQ(nameOf(provider, 2), "C");
        provider.TSPI_providerShutdown(0x00020000, 1);
    }
}

TEST_F(LiveConfig, NameAndNumberApplyAtOnceOnAClosedLine)
{
    AtPhoneProvider provider(nullptr);
    start(provider, {"Desk,COM1,100"});
    // Changes the port and adds further fields besides name and number. On a closed line none of
    // this counts as deferred, as the check at the end shows.
    save({"Front desk,COM7,101,19200,7E1,#"});
    provider.liveConfiguration().followConfiguration();
    EXPECT_EQ(nameOf(provider, 0), "Front desk");
    std::vector<unsigned char> buffer(600);
    auto* caps = reinterpret_cast<LINEADDRESSCAPS*>(buffer.data());
    caps->dwTotalSize = 600;
    ASSERT_EQ(provider.TSPI_lineGetAddressCaps(0, 0, 0x00020000, 0, caps), 0);
    std::string address;
    for (DWORD i = 0; i + 2 < caps->dwAddressSize; i += 2)
        address.push_back(static_cast<char>(buffer[caps->dwAddressOffset + i]));
    EXPECT_EQ(address, "101");
    // A closed line sends no message; nothing was added or removed.
    EXPECT_TRUE(TapiRecorder::instance().records().empty());
    EXPECT_TRUE(deferred().empty());
    provider.TSPI_providerShutdown(0x00020000, 1);
}

// The only step here that triggers the provider is saving the file; followConfiguration() is not
// called, so the announcement has to come from the watcher.
TEST_F(LiveConfig, TheWatcherActsOnceABurstOfSavesHasSettled)
{
    AtPhoneProvider provider(nullptr);
    start(provider, {"Desk,COM1,100"});
    // Several saves in quick succession, as the dialog's values land one by
    // one: one announcement for the one line they add.
    save({"Desk,COM1,100", "Hall,COM2,200"});
    save({"Desk,COM1,100", "Hall,COM2,200"});
    save({"Desk,COM1,100", "Hall,COM2,201"});
    EXPECT_TRUE(TapiRecorder::instance().waitFor(
        [](const std::vector<TapiRecord>& records) { return !records.empty(); },
        std::chrono::seconds(10)));
    // The wait above ends at the first record. Staying for two more settle times gives a wrong
    // second announcement the chance to appear before the count is checked.
    std::this_thread::sleep_for(LiveConfiguration::kSettleTime * 2);
    ASSERT_EQ(messages(LINE_CREATE).size(), 1u);
    EXPECT_EQ(provider.TSPI_providerCreateLineDevice(messages(LINE_CREATE)[0].param2, 1), 0);
    EXPECT_EQ(nameOf(provider, 1), "Hall");
    provider.TSPI_providerShutdown(0x00020000, 1);
}

TEST_F(LiveConfig, ShutdownOrUnloadWhileASaveIsPendingAnnouncesNothing)
{
    // Unloaded: the library goes without TSPI_providerShutdown and the
    // provider is destroyed while its watcher waits for the save to settle.
    for (const bool unloaded : {false, true}) {
        SCOPED_TRACE(unloaded ? "unloaded" : "shut down");
        TapiRecorder::instance().reset();
        {
            // The inner block destroys the provider before the sleep. In the unloaded case its
            // destructor alone has to stop the pending change.
            AtPhoneProvider provider(nullptr);
            start(provider, {"Desk,COM1,100"});
            save({"Desk,COM1,100", "Hall,COM2,200"});
            if (!unloaded) {
                EXPECT_EQ(provider.TSPI_providerShutdown(0x00020000, 1), 0);
            }
        }
        // Outlasts the settle time, so an announcement that survived the shutdown would have
        // reached the recorder by now.
        std::this_thread::sleep_for(LiveConfiguration::kSettleTime * 2);
        EXPECT_TRUE(messages(LINE_CREATE).empty());
    }
}

// A missing file is not read as a configuration with no lines, which would withdraw "Desk". The
// line stays and one deferral is reported.
TEST_F(LiveConfig, ADeletedKeyChangesNothing)
{
    AtPhoneProvider provider(nullptr);
    start(provider, {"Desk,COM1,100"});
    std::filesystem::remove(prefix_ + "/system.reg");
    provider.liveConfiguration().followConfiguration();
    EXPECT_TRUE(TapiRecorder::instance().records().empty());
    EXPECT_EQ(deferred().size(), 1u);
    EXPECT_EQ(nameOf(provider, 0), "Desk");
    provider.TSPI_providerShutdown(0x00020000, 1);
}

TEST_F(LiveConfig, ALineRemovedDuringACallIsWithdrawnOnceTheCallHasEnded)
{
    // A fatal assertion inside a helper only returns from that helper; this wrapper makes the test
    // itself stop as well.
    ASSERT_NO_FATAL_FAILURE(plugTelephone("COM1"));
    AtPhoneProvider provider(nullptr);
    // The simulator is on COM1, so "Hall" with device ID 1 is the line that gets opened. "Desk" on
    // COM9 stays closed throughout.
    start(provider, {"Desk,COM9,100", "Hall,COM1,200"});
    HDRVLINE hdLine = nullptr;
    ASSERT_NO_FATAL_FAILURE(openLine(provider, 1, hdLine));
    sim_->ring("0815", "Meier");
    const HDRVCALL hdCall = TapiRecorder::instance().waitForAnnounced(1);
    ASSERT_NE(hdCall, HDRVCALL{});

    save({"Desk,COM9,100"});
    provider.liveConfiguration().followConfiguration();
    // The second pass finds the same pending removal and must not report it again, hence the
    // single diagnostic below.
    provider.liveConfiguration().followConfiguration();
    // Still there while the call lasts, reported once.
    EXPECT_TRUE(messages(LINE_REMOVE).empty());
    ASSERT_EQ(deferred().size(), 1u);
    EXPECT_EQ(deferred()[0].text,
              "Line1 was removed from the configuration; it is withdrawn when its calls have "
              "ended");
    EXPECT_EQ(nameOf(provider, 1), "Hall");

    // The caller hangs up and TAPI closes the call: the watcher withdraws the
    // line, and TAPI then closes it.
    sim_->hangup(0);
    ASSERT_TRUE(TapiRecorder::instance().waitFor([](const std::vector<TapiRecord>& records) {
        for (const TapiRecord& r : records) {
            if (r.message == LINE_CALLSTATE && r.param1 == LINECALLSTATE_IDLE)
                return true;
        }
        return false;
    }));
    // An idle call still exists until TAPI closes it, so IDLE alone must not withdraw the line.
    // Only TSPI_lineCloseCall below clears the way.
    EXPECT_TRUE(messages(LINE_REMOVE).empty());
    EXPECT_EQ(provider.TSPI_lineCloseCall(hdCall), 0);
    // The test makes no further followConfiguration() call, so it has to wait for this message.
    ASSERT_TRUE(received(LINE_REMOVE));
    EXPECT_EQ(messages(LINE_REMOVE)[0].param1, 1u);
    EXPECT_EQ(provider.TSPI_lineClose(hdLine), 0);
    EXPECT_EQ(nameOf(provider, 1), "");
    EXPECT_EQ(nameOf(provider, 0), "Desk");
    provider.TSPI_providerShutdown(kVersion, 1);
}

// An open line without calls need not wait: LINE_REMOVE comes at once, and TAPI closes the line
// afterwards. Until then the handle and the device ID behave differently.
TEST_F(LiveConfig, ALineRemovedWhileOpenIsWithdrawnAtOnceAndClosedByTapi)
{
    ASSERT_NO_FATAL_FAILURE(plugTelephone("COM1"));
    AtPhoneProvider provider(nullptr);
    start(provider, {"Desk,COM9,100", "Hall,COM1,200"});
    HDRVLINE hdLine = nullptr;
    ASSERT_NO_FATAL_FAILURE(openLine(provider, 1, hdLine));

    save({"Desk,COM9,100"});
    provider.liveConfiguration().followConfiguration();
    ASSERT_EQ(messages(LINE_REMOVE).size(), 1u);
    EXPECT_EQ(messages(LINE_REMOVE)[0].param1, 1u);
    EXPECT_TRUE(deferred().empty());
    // Its handle works until TAPI has closed it; its device ID no longer.
    std::vector<unsigned char> buffer(600);
    auto* status = reinterpret_cast<LINEDEVSTATUS*>(buffer.data());
    status->dwTotalSize = 600;
    EXPECT_EQ(provider.TSPI_lineGetLineDevStatus(hdLine, status), 0);
    EXPECT_EQ(provider.TSPI_lineClose(hdLine), 0);
    // Shows that closing a withdrawn line still reaches the telephone over its link.
    EXPECT_TRUE(sim_->waitForCommand("AT$STA0", 2s));
    HDRVLINE again = nullptr;
    EXPECT_EQ(provider.TSPI_lineOpen(1, kTapiLine, &again, kVersion, &TapiRecorder::lineEvent),
              LINEERR_BADDEVICEID);
    provider.TSPI_providerShutdown(kVersion, 1);
}

TEST_F(LiveConfig, AChangeOnAnOpenLine)
{
    const struct {
        const char* what;
        const char* saved;
        bool capsChange;   // LINE_LINEDEVSTATE CAPSCHANGE at once
        const char* name;  // the line's name right after the change
    } cases[] = {
        {"name and number", "Front desk,COM1,101", true, "Front desk"},
        {"port: at the next open", "Desk,COM2,100", false, "Desk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TapiRecorder::instance().reset();
        ASSERT_NO_FATAL_FAILURE(plugTelephone("COM1"));
        AtPhoneProvider provider(nullptr);
        start(provider, {"Desk,COM1,100"});
        HDRVLINE hdLine = nullptr;
        ASSERT_NO_FATAL_FAILURE(openLine(provider, 0, hdLine));
        // Asks for CAPSCHANGE messages, so that their absence in the port case means that no
        // capability changed and not that nobody had subscribed.
        ASSERT_EQ(provider.TSPI_lineSetStatusMessages(hdLine, LINEDEVSTATE_CAPSCHANGE, 0), 0);

        save({c.saved});
        provider.liveConfiguration().followConfiguration();
        const auto states = messages(LINE_LINEDEVSTATE);
        ASSERT_EQ(states.size(), c.capsChange ? 1u : 0u);
        if (c.capsChange) {
            EXPECT_EQ(states[0].param1, DWORD_PTR{LINEDEVSTATE_CAPSCHANGE});
        }
        EXPECT_EQ(nameOf(provider, 0), c.name);
        // The open line keeps its link: the telephone still reaches it.
        sim_->ring("0815");
        EXPECT_NE(TapiRecorder::instance().waitForAnnounced(1), HDRVCALL{});
        EXPECT_EQ(provider.TSPI_lineCloseCall(TapiRecorder::instance().announcedCall(1)), 0);
        EXPECT_EQ(provider.TSPI_lineClose(hdLine), 0);

        // The next open takes the port the configuration names now.
        const std::string moved = std::string(c.saved).find("COM2") != std::string::npos
                                      ? prefix_ + "/dosdevices/com2"
                                      : prefix_ + "/dosdevices/com1";
        // In the port case the telephone's link moves to com2 and com1 disappears, so the open
        // below can only succeed through the new port. In the other case the path is renamed to
        // itself, which changes nothing.
        std::filesystem::rename(prefix_ + "/dosdevices/com1", moved);
        EXPECT_EQ(provider.TSPI_lineOpen(0, kTapiLine, &hdLine, kVersion, &TapiRecorder::lineEvent),
                  0);
        EXPECT_EQ(provider.TSPI_lineClose(hdLine), 0);
        provider.TSPI_providerShutdown(kVersion, 1);
        // Ends this simulator before the next case plugs a new one in at COM1.
        sim_.reset();
    }
}
