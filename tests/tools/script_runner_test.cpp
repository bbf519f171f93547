// The command language of the simulator, as scripts and people use it.

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "tests/tools/pty_client.h"
#include "tools/simulator/phone_simulator.h"
#include "tools/simulator/script_runner.h"

using namespace zk2::sim;
using namespace std::chrono_literals;

namespace {

// The members are built in the order declared: the simulator and the text buffer must exist before
// the runner, whose callback appends to that buffer. They are destroyed in reverse, so the runner
// goes first.
struct Fixture {
    Fixture()
        : sim(options()),
          runner(sim, [this](const std::string& text) { printed += text + "\n"; })
    {
        sim.start();
    }
    static SimulatorOptions options()
    {
        SimulatorOptions o;
        o.pacing = false;
        o.answerDelay = 0ms;
        // Lets a script's "ring" be reported at once, without the client having to send AT$STA1
        // first.
        o.eventsNeedStatus = false;
        return o;
    }
    PhoneSimulator sim;
    std::string printed;
    ScriptRunner runner;
};

}  // namespace

TEST(ScriptRunner, ScriptDrivesTheTelephoneAndWaitsForTheProvider)
{
    Fixture f;
    PtyClient pc(f.sim.slavePath());
    // The doubled backslash puts \x41 into the script itself, and the runner turns it into "A".
    // Two hex digits are taken and no more, so "INF0\x41BC" arrives as INF0ABC.
    std::istringstream script("# an incoming call answered by the PC\n"
                              "ring 0815 Anna Meier\n"
                              "expect AT$ANS* 2000\n"
                              "raw INF0\\x41BC\n"
                              "hangup 0 3B\n");
    ScriptRunner::Result result = ScriptRunner::Result::Failed;
    // runScript blocks at "expect" until the command comes, so it needs a thread of its own while
    // the test plays the PC. The result may be read only after join().
    std::thread player([&] { result = f.runner.runScript(script, true); });
    // The PC answers the call it sees offered; the script goes on from there.
    EXPECT_EQ(pc.readUntil("Meier\r\n", 2s), "CAL0OAD0815$OPNAnna Meier\r\n");
    pc.command("AT$ANS0");
    player.join();
    EXPECT_EQ(result, ScriptRunner::Result::Ok) << f.printed;
    EXPECT_EQ(pc.readUntil("REL0CAU3B\r\n", 2s),
              "ACK0ANS\r\nSPS0OAD0815$OPNAnna Meier\r\nINF0ABC\r\nREL0CAU3B\r\n");
}

TEST(ScriptRunner, ScriptStopsAtTheFirstFailure)
{
    Fixture f;
    // Nobody sends AT$STA1, so the wait ends after 30 ms. The "ring" behind it would leave a call
    // in the list if the script went on.
    std::istringstream script("expect AT$STA1 30\nring 0815\n");
    EXPECT_EQ(f.runner.runScript(script, true), ScriptRunner::Result::Failed);
    EXPECT_NE(f.printed.find("expected AT$STA1 within 30 ms"), std::string::npos) << f.printed;
    EXPECT_TRUE(f.sim.calls().empty()) << "nothing after the failed expect runs";
}

TEST(ScriptRunner, RefusesWhatItCannotReadOrDo)
{
    Fixture f;
    // In turn: a missing number, a reference that is no number, an unknown word, an answer with no
    // call ringing, a time that is no number, and an unknown command.
    for (const char* line :
         {"ring", "hangup x", "remote 0 maybe", "answer", "wait soon", "frobnicate"})
        EXPECT_EQ(f.runner.execute(line), ScriptRunner::Result::Failed) << line;
    EXPECT_EQ(f.runner.execute(""), ScriptRunner::Result::Ok);
    EXPECT_EQ(f.runner.execute("quit"), ScriptRunner::Result::Quit);
}

TEST(ScriptRunner, Escapes)
{
    // An unknown escape loses its backslash, so \q gives "q", and \x with a single digit gives
    // "x4". The expected text is split after \x7f because the compiler would otherwise read the B
    // as another hex digit. Its length of 10 is given because of the NUL inside.
    EXPECT_EQ(ScriptRunner::unescape("A\\r\\n\\0\\x7fB\\\\\\q\\x4"), std::string("A\r\n\0\x7f"
                                                                                 "B\\qx4",
                                                                                 10));
}

TEST(ScriptRunner, ChatterAndTheLogWithTheSilenceBeforeEachCommand)
{
    Fixture f;
    PtyClient pc(f.sim.slavePath());
    pc.command("ATI0");
    EXPECT_EQ(pc.readUntil("OK\r\n", 2s), "3.5\r\nOK\r\n");
    pc.command("AT$STA1");
    ASSERT_TRUE(f.sim.waitForCommand("AT$STA1", 2s));
    EXPECT_EQ(f.runner.execute("log"), ScriptRunner::Result::Ok);
    EXPECT_NE(f.printed.find("ATI0 (nothing sent before)\nAT$STA1 (quiet "), std::string::npos)
        << f.printed;

    EXPECT_EQ(f.runner.execute("chatter 10 30 100 DSP\\x41"), ScriptRunner::Result::Ok);
    // The answer to AT$STA1 has not been read yet, so it comes before the first chatter line.
    EXPECT_EQ(pc.readUntil("DSPA\r\n", 2s), "OK\r\nDSPA\r\n");
    EXPECT_EQ(f.runner.execute("chatter off"), ScriptRunner::Result::Ok);
    // An interval is required and must be a number above zero.
    for (const char* line : {"chatter", "chatter 0", "chatter soon"})
        EXPECT_EQ(f.runner.execute(line), ScriptRunner::Result::Failed) << line;
}
