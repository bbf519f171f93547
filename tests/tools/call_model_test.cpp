// The simulated telephone's answers, checked as whole conversations: each
// step is a PC command ("AT...") or an action of the telephone's user or a
// remote party, with the exact lines the telephone must send.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/simulator/call_model.h"

using namespace zk2::sim;

namespace {

// The lines are compared as a whole vector, so their number and order both count. An empty list
// means that the telephone must stay silent after this step, as after "xxgarbage" or a tenth ring.
struct Step {
    std::string input;               // "AT..." or an action: ring/answer/hangup/remote...
    std::vector<std::string> lines;  // what the telephone sends
};

struct Conversation {
    const char* name;
    std::vector<Step> steps;
};

// With a remote party that does not answer by itself, a dialled call stays as it is until a step
// such as "remote 0 answer" moves it on. The conversations therefore need no clock.
SimulatorOptions quietRemote()
{
    SimulatorOptions options;
    options.remoteBehaviour = RemoteBehaviour::NoAnswer;
    return options;
}

// Actions: "ring <number> <name>", "answer", "hangup <r> <cause>",
// "disconnect <r> <cause>", "remote <r> answer|busy".
ModelOutput perform(CallModel& model, const std::string& input)
{
    // rfind with position 0 matches at the start alone, so this is a prefix test. The whole text
    // goes to the model unchanged. The "xx" prefix lets a conversation send a line that is no
    // command at all.
    if (input.rfind("AT", 0) == 0 || input.rfind("at", 0) == 0 || input.rfind("xx", 0) == 0)
        return model.onCommand(input);
    std::vector<std::string> w;
    // Splits at single spaces: "ring 0815 Meier" becomes "ring", "0815" and "Meier". A name in
    // these steps is therefore one word, since a second word would land in w[3], which nobody
    // reads.
    for (std::size_t at = 0; at < input.size();) {
        const std::size_t end = input.find(' ', at);
        w.push_back(input.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? input.size() : end + 1;
    }
    if (w[0] == "ring")
        return model.ring(w[1], w.size() > 2 ? w[2] : "");
    if (w[0] == "answer")
        return model.answer();
    // The cause may be left out and is then "0F". The reference must be a number, as std::stoi
    // throws on anything else.
    if (w[0] == "hangup")
        return model.hangup(std::stoi(w[1]), w.size() > 2 ? w[2] : "0F");
    if (w[0] == "disconnect")
        return model.disconnect(std::stoi(w[1]), w[2]);
    if (w[0] == "remote")
        return model.remote(std::stoi(w[1]),
                            w[2] == "answer" ? RemoteBehaviour::Answer : RemoteBehaviour::Busy);
    // Marks the test as failed without ending it, so a mistyped step cannot pass unnoticed when
    // its expected list is empty.
    ADD_FAILURE() << "unknown step " << input;
    return {};
}

class CallModelConversation : public ::testing::TestWithParam<Conversation> {};

// Each conversation gets a new model, so references start at 0 again and nothing carries over
// between table entries. Within one conversation the steps build on each other.
TEST_P(CallModelConversation, SendsTheExpectedLines)
{
    CallModel model(quietRemote());
    // Number 200 gets a name of its own, which comes back as $CPNSchulz once that party answers.
    // It still does not answer without a "remote" step.
    model.setRemoteParty("200", RemoteBehaviour::NoAnswer, "Schulz");
    for (const Step& step : GetParam().steps) {
        const ModelOutput out = perform(model, step.input);
        // A mismatch does not stop the conversation, so one wrong answer early on can bring
        // further failures after it. The first reported step is the one to look at.
        EXPECT_EQ(out.lines, step.lines) << "after " << step.input;
    }
}

// The digit after USE, CAL, SPS or REL is the call's reference, and the lowest free one is taken:
// after "Transfer" has released 1 and 0, the next call is USE0 again. Nine references exist, 0 to
// 8, so the tenth ring yields nothing and AT$CAL123 is rejected. In the last conversation the
// first ring is not reported, as status is off, but it still occupies reference 0: the next ring
// is CAL1, and AT$ANS0 answers the silent one.
const Conversation conversations[] = {
    {"IdentificationAndStatus",
     {{"ATI0", {"3.5", "OK"}},
      {"AT$STA1", {"OK"}},
      {"AT$STA0", {"OK"}},
      {"AT", {"OK"}},
      {"AT$STI", {"OK"}},
      {"AT$XYZ", {"ERROR"}},
      {"xxgarbage", {}}}},
    {"OutgoingCallAnsweredAndReleased",
     {{"AT$STA1", {"OK"}},
      {"AT$CAL200", {"USE0", "INF0DAD200"}},
      {"remote 0 answer", {"SPS0DAD200$CPNSchulz"}},
      {"AT$REL0", {"ACK0REL", "REL0CAU0F"}},
      {"AT$REL0", {"REJ000REL"}}}},
    {"MakeCallThenDial", {{"AT$CAL", {"USE0"}}, {"AT$CAL123", {"ACK0CAL", "INF0DAD123"}}}},
    {"BusyRemoteStaysUntilReleased",
     {{"AT$STA1", {"OK"}},
      {"AT$CAL123", {"USE0", "INF0DAD123"}},
      {"remote 0 busy", {"DIS0CAU3B"}},
      {"AT$REL0", {"ACK0REL", "REL0CAU3B"}}}},
    {"IncomingAnsweredByCommand",
     {{"AT$STA1", {"OK"}},
      {"ring 0815 Meier", {"CAL0OAD0815$OPNMeier"}},
      {"AT$ANS1", {"REJ100ANS"}},
      {"AT$ANS0", {"ACK0ANS", "SPS0OAD0815$OPNMeier"}},
      {"hangup 0 0F", {"REL0CAU0F"}}}},
    {"IncomingRefusedAndRedirected",
     {{"AT$STA1", {"OK"}},
      {"ring 0815 Meier", {"CAL0OAD0815$OPNMeier"}},
      {"AT$REL0", {"REL0CAU0F"}},
      {"ring 0816", {"CAL0OAD0816"}},
      {"AT$RED0200", {"ACK0RED", "REL0CAU0F"}},
      {"AT$RED0200", {"REJ000RED"}}}},
    {"SecondCallAnsweredWithSwapCommand",
     {{"AT$STA1", {"OK"}},
      {"ring 0815 Meier", {"CAL0OAD0815$OPNMeier"}},
      {"answer", {"SPS0OAD0815$OPNMeier"}},
      {"ring 0816 Huber", {"CAL1OAD0816$OPNHuber"}},
      {"AT$ALT", {"ACK1ALT", "SPS1OAD0816$OPNHuber"}},
      {"AT$ALT", {"ACK0ALT", "SPS0"}},
      {"AT$ALT", {"ACK1ALT", "SPS1"}}}},
    {"ConsultationReleasedThenHeldCallRetrieved",
     {{"AT$STA1", {"OK"}},
      {"ring 0815 Meier", {"CAL0OAD0815$OPNMeier"}},
      {"AT$ANS0", {"ACK0ANS", "SPS0OAD0815$OPNMeier"}},
      {"AT$CON", {"USE1"}},
      {"AT$CON", {"REJ100CON"}},
      {"AT$CAL200", {"ACK1CAL", "INF1DAD200"}},
      {"hangup 1 0F", {"REL1CAU0F"}},
      {"AT$RET", {"ACK0RET", "SPS0"}},
      {"AT$RET", {"REJ000RET"}}}},
    {"Transfer",
     {{"AT$CAL100", {"USE0", "INF0DAD100"}},
      {"AT$TRA", {"REJ000TRA"}},
      {"AT$CON200", {"USE1", "INF1DAD200"}},
      {"AT$TRA", {"ACK1TRA", "REL1CAU0F", "REL0CAU0F"}},
      {"AT$CAL300", {"USE0", "INF0DAD300"}}}},
    {"ConferenceSetUpExtendedAndEnded",
     {{"AT$CAL100", {"USE0", "INF0DAD100"}},
      {"AT$CON200", {"USE1", "INF1DAD200"}},
      {"AT$CAL3", {"REL0CAU0F", "INF1PDPKonf. eingerichtet"}},
      {"AT$RET", {"REJ100RET"}},
      {"AT$CON", {"USE0"}},
      {"AT$CAL300", {"ACK0CAL", "INF0DAD300"}},
      {"AT$ALT", {"ACK1ALT", "USE1"}},
      {"AT$ALT", {"ACK0ALT", "SPS0"}},
      {"AT$CAL3", {"INF1PDPKonf. eingerichtet"}},
      {"AT$REL1", {"ACK1REL", "REL1CAU0F"}},
      {"AT$CAL400", {"USE0", "INF0DAD400"}}}},
    {"ConsultationFromConferenceDroppedThenConferenceRetrieved",
     {{"AT$CAL100", {"USE0", "INF0DAD100"}},
      {"AT$CON200", {"USE1", "INF1DAD200"}},
      {"AT$CAL", {"REL0CAU0F", "INF1PDPKonf. eingerichtet"}},
      {"AT$CON", {"USE0"}},
      {"AT$REL0", {"ACK0REL", "REL0CAU0F"}},
      {"AT$RET", {"ACK1RET", "USE1"}}}},
    {"NoFreeReference",
     {{"AT$STA1", {"OK"}},
      {"ring 1", {"CAL0OAD1"}},
      {"ring 2", {"CAL1OAD2"}},
      {"ring 3", {"CAL2OAD3"}},
      {"ring 4", {"CAL3OAD4"}},
      {"ring 5", {"CAL4OAD5"}},
      {"ring 6", {"CAL5OAD6"}},
      {"ring 7", {"CAL6OAD7"}},
      {"ring 8", {"CAL7OAD8"}},
      {"ring 9", {"CAL8OAD9"}},
      {"ring 10", {}},
      {"AT$CAL123", {"REJ000CAL"}}}},
    {"OwnEventsOnlyWhileStatusIsOn",
     {{"ring 0815 Meier", {}},
      {"AT$STA1", {"OK"}},
      {"ring 0816", {"CAL1OAD0816"}},
      {"AT$STA0", {"OK"}},
      {"hangup 1 0F", {}},
      {"AT$ANS0", {"ACK0ANS", "SPS0OAD0815$OPNMeier"}}}},
};

// The name becomes part of the test's name, so it must be unique in the table and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Telephone, CallModelConversation, ::testing::ValuesIn(conversations),
                         [](const auto& info) { return std::string(info.param.name); });

// The second argument, when filled, replaces the first in the answer to ATI0; when empty, the
// first is reported. The second call also shows that a new setting takes effect on a running
// model.
TEST(CallModel, IdentificationFollowsTheFirmwareSetting)
{
    CallModel model(SimulatorOptions{});
    model.setIdentification("3.2", "");
    EXPECT_EQ(model.onCommand("ATI0").lines, (std::vector<std::string>{"3.2", "OK"}));
    model.setIdentification("3.0", "3.0 Zervalis K2i");
    EXPECT_EQ(model.onCommand("ATI0").lines, (std::vector<std::string>{"3.0 Zervalis K2i", "OK"}));
}

TEST(CallModel, RemoteActionsComeLaterAndOnlyForTheirOwnCall)
{
    SimulatorOptions options;
    options.remoteAnswerDelay = std::chrono::milliseconds(50);
    // Reports would otherwise depend on AT$STA1, and the empty result checked below could then
    // simply mean that reporting is off.
    options.eventsNeedStatus = false;
    CallModel model(options);
    const ModelOutput dialled = model.onCommand("AT$CAL123");
    // Must end the test on failure, because later[0] is read right after it.
    ASSERT_EQ(dialled.later.size(), 1u);
    EXPECT_EQ(dialled.later[0].delay, std::chrono::milliseconds(50));
    // The call is released before the far end answers; a new call gets the
    // same reference, and the old answer must not reach it.
    model.onCommand("AT$REL0");
    model.onCommand("AT$CAL456");
    // The action belongs to the call to 123, while reference 0 now holds the call to 456. No line
    // may come out, and the new call must still be ringing.
    EXPECT_TRUE(model.onRemoteAction(dialled.later[0]).lines.empty());
    EXPECT_EQ(model.calls().at(0).state, PhoneCallState::Ringback);
}

}  // namespace
