#pragma once
// PhoneSimulator: a Zervalis K2i telephone on the far side of a serial line.
//
// It opens a pseudo-terminal (or a given tty), reads the PC's commands,
// answers them as the telephone does (CallModel) and lets a test, a script
// or a person play the telephone's user and the remote parties. Everything
// it sends is paced at the configured line speed unless pacing is off.
//
//   PhoneSimulator sim(options);
//   sim.start();                     // sim.slavePath() is the port to open
//   sim.waitForCommand("AT$STA1", 2s);
//   sim.ring("0815", "Meier");       // "CAL0OAD0815$OPNMeier"
//   sim.waitForCommand("AT$ANS0", 2s);
//
// All operations are thread-safe. One I/O thread reads and writes the tty;
// observers are called on it, outside the simulator's lock, and may call
// back into the simulator. Every wait is bounded by its timeout.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/simulator/command_log.h"
#include "tools/simulator/phone_call.h"
#include "tools/simulator/simulator_options.h"

namespace zk2::sim {

using Clock = std::chrono::steady_clock;

// A line the telephone wrote, and when its last byte was handed to the line.
struct SentLine {
    std::string text;
    Clock::time_point time;
};

// A telephone that keeps talking of its own accord. Every `interval` it
// sends a state report "SPE<r>" for each of its calls, or `line` when that is
// set (whether it has calls or not). With `burst` set it talks for `burst`,
// then keeps silent for `pause`, and so on; without, it never pauses.
// With `nearQuiet` set it talks instead once it has kept silent for about
// `interval`: each time at a random instant within `spread` of `interval`
// after its own last byte (an answer's as well as its chatter's), so that a
// PC which waits for that much silence races the telephone every time.
struct Chatter {
    std::chrono::milliseconds interval{0};  // 0: no chatter
    std::chrono::milliseconds burst{0};
    std::chrono::milliseconds pause{0};
    std::string line;
    bool nearQuiet = false;
    std::chrono::microseconds spread{1000};
};

enum class TraceDirection {
    Received,
    Sent,
    Note
};

class PhoneSimulator {
public:
    using CommandObserver = std::function<void(const ReceivedCommand&)>;
    using TraceObserver = std::function<void(TraceDirection, const std::string&)>;

    explicit PhoneSimulator(SimulatorOptions options = {});
    ~PhoneSimulator();
    PhoneSimulator(const PhoneSimulator&) = delete;
    PhoneSimulator& operator=(const PhoneSimulator&) = delete;

    // Opens the tty and starts the I/O thread. False with a reason in
    // *error when the tty cannot be opened. stop() is idempotent and also
    // run by the destructor; it removes the symbolic link it created.
    bool start(std::string* error = nullptr);
    void stop();
    bool running() const;

    // The tty the PC opens: the pseudo-terminal's slave, or the device.
    std::string slavePath() const;

    // --- The person at the telephone and the remote parties ------------
    // Each returns the call reference concerned, or -1 when the action does
    // not fit the telephone's calls (nothing is sent then).
    int ring(const std::string& number, const std::string& name = "", int reference = -1);
    int answer(int reference = -1);                              // pick up an offered call
    int dial(const std::string& digits);                         // dial at the telephone
    int hangup(int reference, const std::string& cause = "0F");  // "REL<r>CAU<c>"
    int disconnect(int reference, const std::string& cause);     // "DIS<r>CAU<c>"
    int remote(int reference, RemoteBehaviour behaviour);        // remote party of a dialled call
    void setRemoteParty(const std::string& number, RemoteBehaviour behaviour,
                        const std::string& name = "");
    std::vector<PhoneCall> calls() const;
    PhoneConference conference() const;
    bool statusOn() const;

    // --- Raw output and misbehaviour -----------------------------------
    void sendRaw(const std::string& bytes);  // exactly these bytes (NULs allowed)
    void sendLine(const std::string& line);  // the line and CR LF
    // The line and CR LF in writes of pieceSize bytes, gap apart.
    void sendSplit(const std::string& line, std::size_t pieceSize, std::chrono::milliseconds gap);
    void sendGarbage(std::size_t count, std::uint32_t seed = 1);  // random bytes, no CR/LF
    void sendOverlong(std::size_t length);  // one line of `length` letters and CR LF
    void setSilent(bool silent);            // ignore every command (still recorded)
    // Starts (the first line at once), changes or (interval 0) ends the chatter.
    void setChatter(const Chatter& chatter);
    void setAnswerDelay(std::chrono::milliseconds delay);
    void setPacing(bool on);
    // Every answer is written in pieces of pieceSize bytes, gap apart; 0: whole.
    void setSplitAnswers(std::size_t pieceSize, std::chrono::milliseconds gap);
    void setFirmware(const std::string& firmware, const std::string& identification = "");
    void setConferenceSuffix(const std::string& suffix);
    // Hang up the tty (close the master: the PC's side sees the line drop),
    // and plug it in again. A pseudo-terminal comes back under a new slave
    // path (the symbolic link follows it); a device is opened again.
    bool unplug();
    bool plugIn(std::string* error = nullptr);
    bool pluggedIn() const;

    // --- Records and waits ---------------------------------------------
    // Each with the silence before it (gapSinceLastSentByte, whileSending).
    std::vector<ReceivedCommand> commands() const;
    std::size_t commandCount() const;
    // What was written, in order, once written whole: each line without its
    // CR LF; raw output as "raw <bytes with \r \n \xNN escapes>".
    std::vector<std::string> sentLines() const;
    // The same with the time each line's last byte was written.
    std::vector<SentLine> sentLog() const;
    // Waits for the next command matching `pattern` (exact text, or a
    // prefix when it ends in '*') after the last one matched this way.
    // A command is on record only once the telephone has acted on it: its
    // calls have changed and its answer is queued (waitForOutputDrained).
    bool waitForCommand(const std::string& pattern, std::chrono::milliseconds timeout);
    // Index of the first matching command at or after `from`, if one
    // arrives within the timeout. Does not move waitForCommand's cursor.
    std::optional<std::size_t> waitForCommandFrom(std::size_t from, const std::string& pattern,
                                                  std::chrono::milliseconds timeout);
    // Waits until everything queued so far has been written.
    bool waitForOutputDrained(std::chrono::milliseconds timeout);

    void setCommandObserver(CommandObserver observer);
    void setTraceObserver(TraceObserver observer);

    static bool matches(const std::string& pattern, const std::string& text);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zk2::sim
