#pragma once
// Settings of the telephone simulator: where it listens, what the telephone
// says about itself, how fast it talks and how its remote parties behave.

#include <chrono>
#include <string>

namespace zk2::sim {

// What the far end of an outgoing call does once the telephone has dialled.
enum class RemoteBehaviour {
    Answer,      // rings, then answers after remoteAnswerDelay ("SPS")
    Busy,        // "DIS<r>CAU3B"
    Reject,      // "DIS<r>CAU3E"
    Congestion,  // "DIS<r>CAU0A"
    NoAnswer,    // keeps ringing until the simulator is told otherwise
};

// "answer", "busy", "reject", "congestion", "noanswer"; false for others.
bool remoteBehaviourNamed(const std::string& name, RemoteBehaviour& behaviour);

struct SimulatorOptions {
    // Serial side. An empty device means: create a pseudo-terminal and
    // print/return its slave path. linkPath, when set, becomes a symbolic
    // link to the slave (for example $ZK2_PREFIX/dosdevices/com1).
    std::string device;
    std::string linkPath;

    // Line speed used for pacing; format as in the line settings ("8N1",
    // "7E2"). Pacing sends one character per character time (1.04 ms at
    // 9600 8N1), as a real serial line does. Switch it off for fast tests.
    unsigned baudRate = 9600;
    std::string format = "8N1";
    bool pacing = true;

    // Time the telephone takes before it answers a command.
    std::chrono::milliseconds answerDelay{5};

    // Identification text answered to "ATI0". Empty: the firmware version
    // alone (the provider reads the version from the start of the text).
    std::string firmware = "3.5";
    std::string identification;

    // The dialling character that makes the telephone join its held call
    // and its active call into a conference ("AT$CAL" with it). An empty
    // "AT$CAL" in the same situation has the same effect.
    std::string conferenceSuffix = "3";

    // Remote parties of outgoing calls: default behaviour, the time they
    // ring before answering, and the name they announce (none when empty).
    RemoteBehaviour remoteBehaviour = RemoteBehaviour::Answer;
    std::chrono::milliseconds remoteAnswerDelay{200};
    std::string remoteName;

    // The telephone reports events of its own (incoming calls, remote
    // parties answering or hanging up) only while the PC has switched
    // status reports on with "AT$STA1". False: report them regardless.
    bool eventsNeedStatus = true;
};

}  // namespace zk2::sim
