/*
 * Models one telephone's calls and its single conference as a state machine and phrases the
 * outcome as protocol lines. PC commands enter through onCommand and get a reply; actions of the
 * phone's user and of remote parties enter through methods such as ring, answer and hangup, whose
 * lines eventsOnly may suppress while the state still changes. Both sides share the calls, keyed
 * by reference, and the conference record. Dialling can also return a delayed action, which comes
 * back through onRemoteAction and is matched by the call's serial number.
 */
#include "tools/simulator/call_model.h"

#include <cctype>

namespace zk2::sim {
namespace {

const char* const conferenceText = "PDPKonf. eingerichtet";

std::string refText(int reference)
{
    // Only 0 to 9 fit the one-digit field, so -1 from a failed parse, or a value such as 12, is
    // written as 0.
    return reference >= 0 && reference <= 9 ? std::to_string(reference) : std::string("0");
}

std::string ack(int reference, const char* token)
{
    return "ACK" + refText(reference) + token;
}
std::string rej(int reference, const char* token)
{
    // Reference 1 with token ANS gives REJ100ANS.
    return "REJ" + refText(reference) + "00" + token;
}

// A refusal the PC gets to read, whereas notDone carries no line at all.
ModelOutput refused(int reference, const char* token)
{
    ModelOutput out;
    out.lines.push_back(rej(reference, token));
    out.accepted = false;
    out.reference = reference;
    return out;
}

ModelOutput notDone()
{
    ModelOutput out;
    out.accepted = false;
    return out;
}

// A call reference as the PC writes it: one or two decimal digits.
int parseReference(const std::string& text)
{
    if (text.empty() || text.size() > 2)
        return -1;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return -1;
    // At most two digits get here, so stoi can neither throw nor overflow; "07" gives 7.
    return std::stoi(text);
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// Takes over lines and delayed actions only; the target keeps its own reference and accepted flag.
void append(ModelOutput& to, ModelOutput from)
{
    for (auto& line : from.lines)
        to.lines.push_back(std::move(line));
    for (auto& action : from.later)
        to.later.push_back(action);
}

// Reference 2 with cause 3B gives REL2CAU3B, and without a cause just REL2.
std::string released(int reference, const std::string& cause)
{
    return "REL" + refText(reference) + (cause.empty() ? "" : "CAU" + cause);
}

}  // namespace

CallModel::CallModel(const SimulatorOptions& options)
    : remoteDefault_{options.remoteBehaviour, options.remoteName},
      remoteAnswerDelay_(options.remoteAnswerDelay),
      firmware_(options.firmware),
      identification_(options.identification),
      conferenceSuffix_(options.conferenceSuffix),
      eventsNeedStatus_(options.eventsNeedStatus)
{
}

std::string CallModel::identificationText() const
{
    return identification_.empty() ? firmware_ : identification_;
}

void CallModel::setIdentification(const std::string& firmware, const std::string& identification)
{
    firmware_ = firmware;
    identification_ = identification;
}

void CallModel::setConferenceSuffix(const std::string& suffix)
{
    conferenceSuffix_ = suffix;
}

// Applies to numbers dialled afterwards: dialOn copies the name into the call and the delay and
// behaviour into the delayed action, so a call already ringing keeps what it had.
void CallModel::setRemoteDefaults(RemoteBehaviour behaviour, std::chrono::milliseconds answerDelay,
                                  const std::string& name)
{
    remoteDefault_ = RemoteParty{behaviour, name};
    remoteAnswerDelay_ = answerDelay;
}

void CallModel::setRemoteParty(const std::string& number, RemoteBehaviour behaviour,
                               const std::string& name)
{
    remoteParties_[number] = RemoteParty{behaviour, name};
}

std::vector<PhoneCall> CallModel::calls() const
{
    std::vector<PhoneCall> list;
    for (const auto& entry : calls_)
        list.push_back(entry.second);
    return list;
}

PhoneConference CallModel::conference() const
{
    // Members live in two places: conferenceJoin stores the former held call in the conference
    // record, while the others stay in calls_ as Conferenced. The latter are added to this copy,
    // so the record itself does not grow with each query.
    PhoneConference all = conference_;
    for (const auto& entry : calls_)
        if (entry.second.state == PhoneCallState::Conferenced)
            all.members.push_back(entry.second);
    return all;
}

// ---------------------------------------------------------------- lookups

PhoneCall* CallModel::find(int reference)
{
    auto it = calls_.find(reference);
    return it == calls_.end() ? nullptr : &it->second;
}

PhoneCall* CallModel::findState(PhoneCallState state)
{
    for (auto& entry : calls_)
        if (entry.second.state == state)
            return &entry.second;
    return nullptr;
}

// The call the telephone's user is on: at most one at a time.
PhoneCall* CallModel::activeCall()
{
    // A Disconnected call still counts, as it occupies the phone until it is released. Offering,
    // Held and Conferenced calls do not.
    for (auto& entry : calls_) {
        const PhoneCallState s = entry.second.state;
        if (s == PhoneCallState::Dialtone || s == PhoneCallState::Ringback ||
            s == PhoneCallState::Connected || s == PhoneCallState::Disconnected)
            return &entry.second;
    }
    return nullptr;
}

int CallModel::freeReference() const
{
    // Hands out 0 to 8; reference 9 comes into use only when ring is given it explicitly.
    for (int r = 0; r <= 8; ++r)
        if (!calls_.count(r) && !(conference_.active && conference_.reference == r))
            return r;
    return -1;
}

bool CallModel::isSuffix(const std::string& digits) const
{
    // Empty digits count as well, so a bare $CAL during a conversation can form a conference.
    return digits.empty() || digits == conferenceSuffix_;
}

CallModel::RemoteParty CallModel::remoteFor(const std::string& number) const
{
    auto it = remoteParties_.find(number);
    return it == remoteParties_.end() ? remoteDefault_ : it->second;
}

// Ringback counts as talking, so a call the far end has not answered yet can be held, swapped,
// transferred or joined. Null is accepted, which lets callers pass the result of activeCall
// directly.
static bool talking(const PhoneCall* call)
{
    return call &&
           (call->state == PhoneCallState::Connected || call->state == PhoneCallState::Ringback);
}

// ------------------------------------------------------------ PC commands

ModelOutput CallModel::onCommand(const std::string& command)
{
    // Input without the AT prefix gets no reply, while an unknown AT command gets ERROR.
    if (!startsWith(command, "AT"))
        return notDone();
    const std::string rest = command.substr(2);
    ModelOutput out;
    if (rest.empty() || rest == "$STI") {
        out.lines = {"OK"};
    } else if (rest == "I0") {
        out.lines = {identificationText(), "OK"};
    } else if (rest == "$STA1" || rest == "$STA0") {
        // Read by eventsOnly, which may drop event lines while status is off; replies to commands
        // are not affected.
        statusOn_ = rest == "$STA1";
        out.lines = {"OK"};
    } else if (startsWith(rest, "$CAL")) {
        return call(rest.substr(4));
    } else if (startsWith(rest, "$CON")) {
        return consult(rest.substr(4));
    } else if (startsWith(rest, "$REL")) {
        return release(parseReference(rest.substr(4)));
    } else if (startsWith(rest, "$ANS")) {
        const int r = parseReference(rest.substr(4));
        // No call has a negative reference, so the -1 of an unreadable one finds nothing and is
        // refused.
        PhoneCall* offered = find(r);
        if (!offered || offered->state != PhoneCallState::Offering)
            return refused(r, "ANS");
        return answerCall(*offered, "ANS");
    } else if (rest == "$ALT") {
        return swapOrAnswer();
    } else if (rest == "$RET") {
        return retrieve();
    } else if (rest == "$TRA") {
        return transfer();
    } else if (startsWith(rest, "$RED")) {
        return redirect(rest.substr(4));
    } else {
        out.lines = {"ERROR"};
        out.accepted = false;
    }
    return out;
}

ModelOutput CallModel::call(const std::string& digits)
{
    PhoneCall* active = activeCall();
    // The conference cases must come first, because the suffix sent on a connected call would
    // otherwise be taken for tones below. A held conference gains the active call; without a
    // conference, a held call and the active one form a new one.
    if (isSuffix(digits) && talking(active)) {
        if (conference_.active && conference_.held)
            return conferenceAdd(*active);
        if (!conference_.active)
            if (PhoneCall* held = findState(PhoneCallState::Held))
                return conferenceJoin(*active, *held);
    }
    if (active && active->state == PhoneCallState::Dialtone)
        return dialOn(*active, digits, true);
    if (active && active->state == PhoneCallState::Connected) {
        // Digits on a connected call go out as tones; nothing changes.
        ModelOutput out;
        out.lines.push_back(ack(active->reference, "CAL"));
        out.reference = active->reference;
        return out;
    }
    // Reached with an active call in Ringback or Disconnected, or with a conference in
    // conversation; none of them can take digits.
    if (active || (conference_.active && !conference_.held))
        return refused(active ? active->reference : conference_.reference, "CAL");
    ModelOutput out = newCall(digits);
    // newCall fails only when no reference is free, so there is no call to name and the refusal
    // carries 0.
    if (!out.accepted)
        return refused(0, "CAL");
    return out;
}

ModelOutput CallModel::newCall(const std::string& digits)
{
    const int r = freeReference();
    if (r < 0)
        return notDone();
    PhoneCall& created = calls_[r];
    created.reference = r;
    // References are reused after a release but serials are not, so a delayed action cannot hit a
    // later call that got the same reference.
    created.serial = nextSerial_++;
    created.state = PhoneCallState::Dialtone;
    ModelOutput out;
    out.reference = r;
    out.lines.push_back("USE" + refText(r));
    // With reference 0 free, digits 12 give USE0 followed by INF0DAD12. No ACK is added, as USE
    // already answers the command.
    if (!digits.empty())
        append(out, dialOn(created, digits, false));
    return out;
}

ModelOutput CallModel::dialOn(PhoneCall& target, const std::string& digits, bool acknowledge)
{
    ModelOutput out;
    out.reference = target.reference;
    if (acknowledge)
        out.lines.push_back(ack(target.reference, "CAL"));
    // The call stays in Dialtone, and the number can follow with a later command.
    if (digits.empty())
        return out;
    target.number = digits;
    target.state = PhoneCallState::Ringback;
    out.lines.push_back("INF" + refText(target.reference) + "DAD" + digits);
    const RemoteParty party = remoteFor(digits);
    target.name = party.name;
    // The call is in Ringback at once and the far end's reaction is only scheduled here. For
    // NoAnswer nothing is scheduled, so the call rings until something else ends it.
    if (party.behaviour != RemoteBehaviour::NoAnswer)
        out.later.push_back(RemoteAction{remoteAnswerDelay_, target.serial, party.behaviour});
    return out;
}

ModelOutput CallModel::conferenceJoin(PhoneCall& active, PhoneCall& held)
{
    // The held call leaves its own reference and joins; the conference
    // takes over the active call's reference.
    ModelOutput out;
    out.reference = active.reference;
    out.lines.push_back(released(held.reference, "0F"));
    // Copied before the erase below, which destroys the object that held refers to.
    PhoneCall member = held;
    member.state = PhoneCallState::Conferenced;
    calls_.erase(held.reference);
    conference_ = PhoneConference{};
    conference_.active = true;
    conference_.reference = active.reference;
    conference_.members.push_back(member);
    // The active call stays in calls_ under the reference it now shares with the conference, which
    // is why release and hangup test for the conference first.
    active.state = PhoneCallState::Conferenced;
    out.lines.push_back("INF" + refText(conference_.reference) + conferenceText);
    return out;
}

ModelOutput CallModel::conferenceAdd(PhoneCall& consultation)
{
    // The consultation call keeps its reference while it is a member.
    consultation.state = PhoneCallState::Conferenced;
    conference_.held = false;
    ModelOutput out;
    out.reference = conference_.reference;
    out.lines.push_back("INF" + refText(conference_.reference) + conferenceText);
    return out;
}

ModelOutput CallModel::consult(const std::string& digits)
{
    if (conference_.active && !conference_.held) {
        // Checked before the conference is put on hold, so a refused command changes nothing and
        // newCall is sure to find a reference.
        if (freeReference() < 0)
            return refused(conference_.reference, "CON");
        conference_.held = true;
        return newCall(digits);
    }
    PhoneCall* active = activeCall();
    if (!active) {
        ModelOutput out = newCall(digits);
        return out.accepted ? out : refused(0, "CON");
    }
    // Dialtone and Disconnected calls cannot be held for a consultation. As above, the free
    // reference is checked before the state changes.
    if (!talking(active) || freeReference() < 0)
        return refused(active->reference, "CON");
    active->state = PhoneCallState::Held;
    return newCall(digits);
}

ModelOutput CallModel::release(int reference)
{
    // The founding call has the same reference as the conference, so this test must precede find,
    // or only that one call would be removed. Another member's own reference falls through and
    // removes just that member.
    if (conference_.active && reference == conference_.reference)
        return endConference("0F", true);
    PhoneCall* target = find(reference);
    if (!target)
        return refused(reference, "REL");
    ModelOutput out;
    out.reference = reference;
    if (target->state == PhoneCallState::Offering) {
        out.lines.push_back(released(reference, "0F"));  // refused, no acknowledgement
    } else {
        out.lines.push_back(ack(reference, "REL"));
        // Only disconnect sets a cause, so ending a connected call 1 gives ACK1REL and a plain
        // REL1.
        out.lines.push_back(released(reference, target->cause));
    }
    calls_.erase(reference);
    return out;
}

ModelOutput CallModel::endConference(const std::string& cause, bool acknowledge)
{
    ModelOutput out;
    out.reference = conference_.reference;
    if (acknowledge)
        out.lines.push_back(ack(conference_.reference, "REL"));
    out.lines.push_back(released(conference_.reference, cause));
    // Drops the members still in calls_; the one stored in the conference record goes with the
    // reset below.
    for (auto it = calls_.begin(); it != calls_.end();)
        it = it->second.state == PhoneCallState::Conferenced ? calls_.erase(it) : std::next(it);
    conference_ = PhoneConference{};
    return out;
}

// Connects an offered call after clearing the way for it. The call must still be Offering on
// entry, so that activeCall cannot return it. A null acknowledge means that the phone's user
// answered and no ACK is due.
ModelOutput CallModel::answerCall(PhoneCall& offered, const char* acknowledge)
{
    ModelOutput out;
    out.reference = offered.reference;
    if (PhoneCall* active = activeCall()) {
        // A conversation is kept on hold without a line of its own, while a call in Dialtone or
        // Disconnected is released and removed.
        if (talking(active)) {
            active->state = PhoneCallState::Held;
        } else {
            out.lines.push_back(released(active->reference, active->cause));
            calls_.erase(active->reference);
        }
    }
    if (conference_.active)
        conference_.held = true;
    if (acknowledge)
        out.lines.push_back(ack(offered.reference, acknowledge));
    // Call 1 from number 12 gives SPS1OAD12, with $OPN and the name appended when one is known.
    std::string line = "SPS" + refText(offered.reference) + "OAD" + offered.number;
    if (!offered.name.empty())
        line += "$OPN" + offered.name;
    out.lines.push_back(line);
    offered.state = PhoneCallState::Connected;
    return out;
}

ModelOutput CallModel::swapOrAnswer()
{
    PhoneCall* active = activeCall();
    PhoneCall* offered = findState(PhoneCallState::Offering);
    const bool conferenceTalking = conference_.active && !conference_.held;
    // A waiting call takes precedence over a held one. An active call in Dialtone or Disconnected
    // blocks both this and the swaps below.
    if (offered && (talking(active) || conferenceTalking || !active))
        return answerCall(*offered, "ALT");
    PhoneCall* held = findState(PhoneCallState::Held);
    ModelOutput out;
    // The held conference is tried before a held call. It comes back with a USE line, where a
    // single call comes back with SPS.
    if (conference_.active && conference_.held && talking(active)) {
        active->state = PhoneCallState::Held;
        conference_.held = false;
        out.reference = conference_.reference;
        out.lines = {ack(conference_.reference, "ALT"), "USE" + refText(conference_.reference)};
        return out;
    }
    // Also works with nobody active, in which case the held call is simply taken back. Otherwise
    // the active call or the conference changes places with it.
    if (held && (talking(active) || conferenceTalking || !active)) {
        if (active)
            active->state = PhoneCallState::Held;
        if (conferenceTalking)
            conference_.held = true;
        held->state = PhoneCallState::Connected;
        out.reference = held->reference;
        out.lines = {ack(held->reference, "ALT"), "SPS" + refText(held->reference)};
        return out;
    }
    return refused(active ? active->reference : 0, "ALT");
}

ModelOutput CallModel::retrieve()
{
    ModelOutput out;
    // Unlike $ALT, this never swaps: with any active call, even a disconnected one, the command is
    // refused.
    if (activeCall())
        return refused(activeCall()->reference, "RET");
    if (conference_.active) {
        if (!conference_.held)
            return refused(conference_.reference, "RET");
        conference_.held = false;
        out.reference = conference_.reference;
        out.lines = {ack(conference_.reference, "RET"), "USE" + refText(conference_.reference)};
        return out;
    }
    PhoneCall* held = findState(PhoneCallState::Held);
    if (!held)
        return refused(0, "RET");
    held->state = PhoneCallState::Connected;
    out.reference = held->reference;
    out.lines = {ack(held->reference, "RET"), "SPS" + refText(held->reference)};
    return out;
}

ModelOutput CallModel::transfer()
{
    PhoneCall* active = activeCall();
    PhoneCall* held = findState(PhoneCallState::Held);
    // The active call may still be in Ringback, so a transfer does not have to wait for the far
    // end to answer.
    if (!held || !talking(active))
        return refused(active ? active->reference : 0, "TRA");
    ModelOutput out;
    out.reference = active->reference;
    // With call 1 active and call 0 held, the reply is ACK1TRA, REL1CAU0F, REL0CAU0F.
    out.lines = {ack(active->reference, "TRA"), released(active->reference, "0F"),
                 released(held->reference, "0F")};
    // Both references are copied first, because each erase destroys the call its pointer refers
    // to.
    const int a = active->reference;
    const int h = held->reference;
    calls_.erase(a);
    calls_.erase(h);
    return out;
}

ModelOutput CallModel::redirect(const std::string& args)
{
    // The first character is the reference and the rest the destination, so $RED123 sends call 1
    // to 23.
    const int r = args.empty() ? -1 : parseReference(args.substr(0, 1));
    PhoneCall* offered = find(r);
    // A size below 2 means that no destination follows the reference.
    if (!offered || offered->state != PhoneCallState::Offering || args.size() < 2)
        return refused(r, "RED");
    ModelOutput out;
    out.reference = r;
    out.lines = {ack(r, "RED"), released(r, "0F")};
    calls_.erase(r);
    return out;
}

// ------------------------------------- the telephone's user, remote parties

ModelOutput CallModel::eventsOnly(ModelOutput out) const
{
    // Only the lines are dropped. The state has changed already, and delayed actions stay in the
    // output so that a silent call still progresses.
    if (eventsNeedStatus_ && !statusOn_)
        out.lines.clear();
    return out;
}

ModelOutput CallModel::ring(const std::string& number, const std::string& name, int reference)
{
    // A negative reference asks for the next free one; an explicit one may be 0 to 9 but must not
    // be in use by a call or the conference.
    const int r = reference < 0 ? freeReference() : reference;
    if (r < 0 || r > 9 || calls_.count(r) || (conference_.active && conference_.reference == r))
        return notDone();
    PhoneCall& offered = calls_[r];
    offered.reference = r;
    offered.serial = nextSerial_++;
    offered.state = PhoneCallState::Offering;
    offered.incoming = true;
    offered.number = number;
    offered.name = name;
    ModelOutput out;
    out.reference = r;
    std::string line = "CAL" + refText(r);
    if (!number.empty())
        line += "OAD" + number;
    // The $ separates the name from a preceding number: CAL1OAD12$OPNAnna with both, CAL1OPNAnna
    // with the name alone.
    if (!name.empty())
        line += (number.empty() ? "OPN" : "$OPN") + name;
    out.lines.push_back(line);
    return eventsOnly(out);
}

ModelOutput CallModel::answer(int reference)
{
    // A negative reference means whichever call is being offered; a given one must itself be
    // Offering.
    PhoneCall* offered = reference < 0 ? findState(PhoneCallState::Offering) : find(reference);
    if (!offered || offered->state != PhoneCallState::Offering)
        return notDone();
    return eventsOnly(answerCall(*offered, nullptr));
}

ModelOutput CallModel::dial(const std::string& digits)
{
    PhoneCall* active = activeCall();
    if (active && active->state == PhoneCallState::Dialtone)
        return eventsOnly(dialOn(*active, digits, false));
    // Digits keyed during a conversation are not modelled here, whereas the PC's $CAL acknowledges
    // them.
    if (active || (conference_.active && !conference_.held))
        return notDone();
    return eventsOnly(newCall(digits));
}

ModelOutput CallModel::hangup(int reference, const std::string& cause)
{
    // Same precedence as in release, but with the caller's cause and without an ACK, since no
    // command is being answered.
    if (conference_.active && reference == conference_.reference)
        return eventsOnly(endConference(cause, false));
    if (!find(reference))
        return notDone();
    ModelOutput out;
    out.reference = reference;
    out.lines.push_back(released(reference, cause));
    calls_.erase(reference);
    return eventsOnly(out);
}

ModelOutput CallModel::disconnect(int reference, const std::string& cause)
{
    PhoneCall* target = find(reference);
    // A conference member cannot be disconnected singly.
    if (!target || target->state == PhoneCallState::Conferenced)
        return notDone();
    target->state = PhoneCallState::Disconnected;
    // The call stays listed with its cause, so that a later release can repeat it: DIS2CAU3B now,
    // then ACK2REL and REL2CAU3B.
    target->cause = cause;
    ModelOutput out;
    out.reference = reference;
    out.lines.push_back("DIS" + refText(reference) + (cause.empty() ? "" : "CAU" + cause));
    return eventsOnly(out);
}

ModelOutput CallModel::remote(int reference, RemoteBehaviour behaviour)
{
    PhoneCall* target = find(reference);
    // An action that arrives after the call has left Ringback, for instance because it was put on
    // hold, changes nothing.
    if (!target || target->state != PhoneCallState::Ringback)
        return notDone();
    switch (behaviour) {
    case RemoteBehaviour::Answer: {
        target->state = PhoneCallState::Connected;
        ModelOutput out;
        out.reference = reference;
        std::string line = "SPS" + refText(reference) + "DAD" + target->number;
        if (!target->name.empty())
            line += "$CPN" + target->name;
        out.lines.push_back(line);
        return eventsOnly(out);
    }
    case RemoteBehaviour::Busy:
        // disconnect passes its output through eventsOnly itself, so the result is returned as it
        // is.
        return disconnect(reference, "3B");
    case RemoteBehaviour::Reject:
        return disconnect(reference, "3E");
    case RemoteBehaviour::Congestion:
        return disconnect(reference, "0A");
    case RemoteBehaviour::NoAnswer:
        break;
    }
    // NoAnswer is accepted but leaves the call in Ringback and reports no line.
    ModelOutput out;
    out.reference = reference;
    return out;
}

ModelOutput CallModel::onRemoteAction(const RemoteAction& action)
{
    // The search goes by serial, and the reference the call has now is passed on. A call that
    // ended during the delay is not found, and its action lapses.
    for (auto& entry : calls_)
        if (entry.second.serial == action.callSerial)
            return remote(entry.first, action.behaviour);
    return notDone();
}

}  // namespace zk2::sim
