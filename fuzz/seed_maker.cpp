// Writes the seed corpora of the line targets: conversations between a line
// and the telephone simulator's call model, recorded in the link stream's
// format while they run. Every command the link writes goes to the model and
// its answers come back as the telephone's bytes, so each seed is a
// conversation the telephone could really have had.
//
//   zk2_fuzz_seed_maker <corpus-dir>   (writes <dir>/link_stream, <dir>/tapi_struct)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fuzz/line_session.h"
#include "tools/simulator/call_model.h"

namespace {

namespace fs = std::filesystem;
using zk2::sim::CallModel;
using zk2::sim::ModelOutput;
using zk2::sim::RemoteAction;
using zk2::sim::RemoteBehaviour;
using Op = LineSession::Op;

std::string byteArg(int value)
{
    return std::string(1, static_cast<char>(value));
}

std::string textArg(const std::string& text)
{
    return byteArg(static_cast<int>(text.size())) + text;
}

std::string wordArg(unsigned value)
{
    return byteArg(static_cast<int>(value & 0xFF)) + byteArg(static_cast<int>(value >> 8));
}

// One conversation: a session recording itself and the call model playing
// the telephone on its far side.
class Conversation {
public:
    explicit Conversation(const std::string& firmware = "3.5")
        : model_(options(firmware)),
          session_(LineSetup(), &record_)
    {
        // What the link's open would have asked and the telephone answered.
        phone(model_.onCommand("ATI0"));
        phone(model_.onCommand("AT$STA1"));
        settle();
    }

    void phone(const ModelOutput& out)
    {
        for (const std::string& line : out.lines)
            session_.phoneBytes(line + "\r\n");
        for (const RemoteAction& action : out.later)
            later_.push_back(action);
    }
    void raw(const std::string& bytes) { session_.phoneBytes(bytes); }

    // Hands the telephone's bytes to the link and answers every command it
    // writes, then lets the remote parties act, until all is quiet.
    void settle(bool remotes = true)
    {
        for (int round = 0; round < 32; ++round) {
            session_.request(Op::Flush);
            const auto commands = session_.connection().take();
            for (const std::string& command : commands)
                phone(model_.onCommand(command));
            if (!commands.empty())
                continue;
            if (!remotes || later_.empty())
                return;
            const std::vector<RemoteAction> due = std::move(later_);
            later_.clear();
            for (const RemoteAction& action : due)
                phone(model_.onRemoteAction(action));
        }
    }

    void request(Op op, const std::string& arguments = std::string(), bool remotes = true)
    {
        session_.request(op, arguments);
        settle(remotes);
    }

    CallModel& model() { return model_; }
    const std::string& record() const { return record_; }

private:
    static zk2::sim::SimulatorOptions options(const std::string& firmware)
    {
        zk2::sim::SimulatorOptions o;
        o.pacing = false;
        o.firmware = firmware;
        return o;
    }

    CallModel model_;
    std::string record_;
    LineSession session_;
    std::vector<RemoteAction> later_;
};

struct Seed {
    const char* name;
    std::function<void(Conversation&)> play;
    // The telephone's firmware: before 3.5 it sets up no conference.
    const char* firmware = "3.5";
};

// Call parameters naming the originating address "100" by its number.
std::string callParamsArg()
{
    LINECALLPARAMS params{};
    const std::u16string origin = u"100";
    const DWORD extra = static_cast<DWORD>((origin.size() + 1) * sizeof(char16_t));
    params.dwTotalSize = static_cast<DWORD>(sizeof params) + extra;
    params.dwBearerMode = LINEBEARERMODE_VOICE;
    params.dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    params.dwAddressMode = LINEADDRESSMODE_DIALABLEADDR;
    params.dwOrigAddressSize = extra;
    params.dwOrigAddressOffset = static_cast<DWORD>(sizeof params);
    std::string bytes(reinterpret_cast<const char*>(&params), sizeof params);
    bytes.append(reinterpret_cast<const char*>(origin.c_str()), extra);
    return wordArg(extra) + bytes;
}

// The telephone rings with a call from 0815 "Meier" and the line takes it in.
void ringMeier(Conversation& c)
{
    c.phone(c.model().ring("0815", "Meier"));
    c.settle();
}

// Meier's call answered, a consultation call set up and dialled to 300, and
// the two completed into a transfer or (odd mode) a conference.
void consultAndComplete(Conversation& c, int mode)
{
    ringMeier(c);
    c.request(Op::Answer, byteArg(0));
    c.request(Op::SetupTransfer, byteArg(0));
    c.request(Op::Dial, byteArg(1) + textArg("300"));
    c.request(Op::CompleteTransfer, byteArg(0) + byteArg(1) + byteArg(mode));
}

void queries(Conversation& c)
{
    for (const unsigned size : {0u, 11u, 12u, 56u, 100u, 324u, 400u, 1024u}) {
        for (const int which : {0, 1, 3})
            c.request(Op::CallQuery, byteArg(0) + byteArg(which) + wordArg(size));
    }
    for (int which = 0; which < 6; ++which) {
        for (const unsigned size : {0u, 12u, 24u, 28u, 64u, 228u, 252u, 300u, 600u})
            c.request(Op::LineQuery, byteArg(which) + byteArg(0) + wordArg(size));
    }
}

const std::vector<Seed> kSeeds = {
    {"incoming_answer_drop",
     [](Conversation& c) {
         ringMeier(c);
         c.request(Op::Answer, byteArg(0));
         c.request(Op::Drop, byteArg(0));
         c.request(Op::CloseCall, byteArg(0));
     }},
    {"incoming_hung_up_by_caller",
     [](Conversation& c) {
         ringMeier(c);
         c.phone(c.model().hangup(0, "0F"));
         c.settle();
     }},
    {"outgoing_answered",
     [](Conversation& c) {
         c.model().setRemoteParty("123", RemoteBehaviour::Answer, "Schulz");
         c.request(Op::MakeCall, textArg("123"));
         c.request(Op::CallQuery, byteArg(0) + byteArg(1) + wordArg(1024));
         c.request(Op::Drop, byteArg(0));
     }},
    {"outgoing_with_call_params",
     [](Conversation& c) {
         c.request(Op::MakeCallParams, textArg("123") + callParamsArg());
         c.request(Op::CallQuery, byteArg(0) + byteArg(1) + wordArg(1024));
         c.request(Op::Drop, byteArg(0));
     }},
    {"outgoing_busy_rejected_congested",
     [](Conversation& c) {
         c.model().setRemoteParty("300", RemoteBehaviour::Busy);
         c.model().setRemoteParty("301", RemoteBehaviour::Reject);
         c.model().setRemoteParty("302", RemoteBehaviour::Congestion);
         for (const char* number : {"300", "301", "302"}) {
             c.request(Op::MakeCall, textArg(number));
             c.request(Op::Drop, byteArg(0));
             c.request(Op::CloseCall, byteArg(0));
         }
     }},
    {"redirect",
     [](Conversation& c) {
         ringMeier(c);
         c.request(Op::Redirect, byteArg(0) + textArg("200"));
     }},
    {"transfer", [](Conversation& c) { consultAndComplete(c, 0); }},
    {"conference",
     [](Conversation& c) {
         consultAndComplete(c, 1);
         c.request(Op::PrepareAdd, byteArg(2));
         c.request(Op::Dial, byteArg(3) + textArg("301"));
         c.request(Op::AddToConference, byteArg(2) + byteArg(3));
         c.request(Op::Drop, byteArg(2));
     }},
    {"swap_hold",
     [](Conversation& c) {
         ringMeier(c);
         c.request(Op::Answer, byteArg(0));
         c.phone(c.model().ring("0816", "Huber"));
         c.settle();
         c.request(Op::Answer, byteArg(1));
         c.request(Op::SwapHold, byteArg(0) + byteArg(1));
         c.request(Op::Drop, byteArg(1));
     }},
    {"user_dials_at_telephone",
     [](Conversation& c) {
         c.phone(c.model().dial("555"));
         c.settle();
         c.phone(c.model().hangup(0, "0F"));
         c.settle();
     }},
    {"old_firmware_no_conference", [](Conversation& c) { consultAndComplete(c, 1); }, "3.2"},
    {"misbehaving_line",
     [](Conversation& c) {
         c.raw(std::string("CAL0OAD08", 9));
         c.request(Op::Flush);
         c.raw(std::string("15$OPNMe\0ier\n\rgarbage\xFF\x80\r", 22));
         c.raw(std::string(1100, 'X') + "\r\n");
         c.settle();
         c.request(Op::Reopen);
         c.phone(c.model().hangup(0, "-"));
         c.settle();
     }},
    {"queries", queries},
};

void write(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The line texts the structure target reads first.
std::string structHeader()
{
    return textArg("Front desk, long line name to fill its field") + textArg("Zervalis K2i") +
           textArg("100") + textArg("COM1");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus-dir>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    fs::create_directories(root / "link_stream");
    fs::create_directories(root / "tapi_struct");
    for (const Seed& seed : kSeeds) {
        std::string record;
        {
            Conversation c(seed.firmware);
            seed.play(c);
            record = c.record();
        }
        write(root / "link_stream" / seed.name, record);
        write(root / "tapi_struct" / seed.name, structHeader() + record);
    }
    return 0;
}
