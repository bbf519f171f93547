#pragma once
// CallModel: the simulated telephone's calls and what it says about them.
//
// The model is plain logic without threads or I/O: it takes a command line
// from the PC (or an action of the person at the telephone, or of a remote
// party) and returns the message lines the telephone sends in answer, plus
// any remote-party action to run later. PhoneSimulator owns one and guards
// it with its lock.
//
// Behaviour of the telephone where the PC's protocol leaves it open:
// - Calls get the lowest free reference 0-8. Reference 9 is never given to a
//   call (the PC reads 9 as the telephone's conference); only ring() with an
//   explicit reference can use it.
// - Replies: "ACK<r><CMD>" names the call the command acted on (one digit);
//   "REJ<r>00<CMD>" refuses a command that does not fit the calls; unknown AT
//   commands answer "ERROR"; lines that do not start with "AT" are ignored.
// - "ATI0": the identification text, then "OK". "AT$STA1"/"AT$STA0": "OK";
//   they switch the telephone's own event reports on and off.
// - "AT$CAL<d>" with no active call: a new call, "USE<r>", then
//   "INF<r>DAD<d>" when digits were given. On a call in dial tone: "ACK<r>CAL"
//   and "INF<r>DAD<d>". With a held call and an active (connected or
//   ringing) call, the conference suffix (or nothing) sets up a conference:
//   "REL<h>CAU0F" for the held call, which joins the conference, then
//   "INF<a>PDPKonf. eingerichtet"; the conference takes the active call's
//   reference. With the conference held and a consultation call active the
//   suffix adds that call: "INF<conf>PDPKonf. eingerichtet".
// - "AT$CON<d>": holds the active call (or the conference) and opens a new
//   call: "USE<r>" (+ "INF<r>DAD<d>"). Without an active call, as "AT$CAL".
// - Dialled calls follow the remote behaviour of their number: answer after
//   a delay with "SPS<r>DAD<d>" (+ "$CPN<name>"), busy/reject/congestion
//   with "DIS<r>CAU<c>" (the reference stays until released), or ring on.
// - "AT$ANS<r>" on an offered call: "ACK<r>ANS", "SPS<r>OAD<n>$OPN<name>".
// - "AT$ALT": answers an offered call while another is connected (holding
//   it), swaps the connected and the held call ("ACK<h>ALT", "SPS<h>"), or
//   swaps between the conference and its consultation call ("SPS<c>" to go
//   to the call, "USE<conf>" to go back to the conference).
// - "AT$REL<r>": "ACK<r>REL", "REL<r>CAU<c>"; an offered call is refused with
//   "REL<r>CAU0F" alone. The conference's reference ends the conference.
//   A call left alone on hold stays held until the PC sends "AT$RET".
// - "AT$RET": retrieves the held call ("ACK<h>RET", "SPS<h>") or the held
//   conference ("ACK<c>RET", "USE<c>").
// - "AT$TRA": connects the held call with the active one and leaves:
//   "ACK<a>TRA", "REL<a>CAU0F", "REL<h>CAU0F".
// - "AT$RED<r><d>" on an offered call: "ACK<r>RED", "REL<r>CAU0F".
// - "AT$STI": "OK".

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/simulator/phone_call.h"
#include "tools/simulator/simulator_options.h"

namespace zk2::sim {

// A remote party's action, due some time after the model asked for it.
struct RemoteAction {
    std::chrono::milliseconds delay{0};
    std::uint64_t callSerial = 0;
    RemoteBehaviour behaviour = RemoteBehaviour::Answer;
};

struct ModelOutput {
    std::vector<std::string> lines;  // without CR LF
    std::vector<RemoteAction> later;
    bool accepted = true;  // false: the action did not fit the calls
    int reference = -1;    // reference the action concerned
};

class CallModel {
public:
    explicit CallModel(const SimulatorOptions& options);

    // A complete command line from the PC, without CR/LF.
    ModelOutput onCommand(const std::string& command);

    // The person at the telephone and the remote parties. Event reports
    // are suppressed while status reports are off (see eventsNeedStatus).
    ModelOutput ring(const std::string& number, const std::string& name, int reference = -1);
    ModelOutput answer(int reference = -1);
    ModelOutput dial(const std::string& digits);
    ModelOutput hangup(int reference, const std::string& cause = "0F");
    ModelOutput disconnect(int reference, const std::string& cause);
    ModelOutput remote(int reference, RemoteBehaviour behaviour);
    ModelOutput onRemoteAction(const RemoteAction& action);

    void setRemoteParty(const std::string& number, RemoteBehaviour behaviour,
                        const std::string& name = "");
    void setIdentification(const std::string& firmware, const std::string& identification);
    void setConferenceSuffix(const std::string& suffix);
    void setRemoteDefaults(RemoteBehaviour behaviour, std::chrono::milliseconds answerDelay,
                           const std::string& name);

    bool statusOn() const { return statusOn_; }
    std::vector<PhoneCall> calls() const;
    PhoneConference conference() const;  // members: every party in it
    std::string identificationText() const;

private:
    struct RemoteParty {
        RemoteBehaviour behaviour;
        std::string name;
    };

    ModelOutput call(const std::string& digits);
    ModelOutput newCall(const std::string& digits);
    ModelOutput dialOn(PhoneCall& target, const std::string& digits, bool acknowledge);
    ModelOutput conferenceJoin(PhoneCall& active, PhoneCall& held);
    ModelOutput conferenceAdd(PhoneCall& consultation);
    ModelOutput consult(const std::string& digits);
    ModelOutput release(int reference);
    ModelOutput swapOrAnswer();
    ModelOutput retrieve();
    ModelOutput transfer();
    ModelOutput redirect(const std::string& args);
    ModelOutput answerCall(PhoneCall& offered, const char* acknowledge);
    ModelOutput endConference(const std::string& cause, bool acknowledge);
    ModelOutput eventsOnly(ModelOutput out) const;

    PhoneCall* find(int reference);
    PhoneCall* findState(PhoneCallState state);
    PhoneCall* activeCall();
    int freeReference() const;
    bool isSuffix(const std::string& digits) const;
    RemoteParty remoteFor(const std::string& number) const;

    std::map<int, PhoneCall> calls_;
    PhoneConference conference_;
    std::map<std::string, RemoteParty> remoteParties_;
    RemoteParty remoteDefault_;
    std::chrono::milliseconds remoteAnswerDelay_;
    std::string firmware_;
    std::string identification_;
    std::string conferenceSuffix_;
    bool eventsNeedStatus_;
    bool statusOn_ = false;
    std::uint64_t nextSerial_ = 1;
};

}  // namespace zk2::sim
