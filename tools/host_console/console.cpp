/*
 * Turns typed or scripted text lines into operations on a TapiHost. execute() splits a line into
 * words, finds the command in one static table and runs its handler, which fills in a REPLY event
 * and returns success or failure. When a handler fails with just a TAPI result, explain() looks
 * for a cause in the arguments and the host's calls, then in a second table of texts. Replies and
 * the events that handlers produce go into the shared EventLog, on which expect waits and from
 * which status takes the latest diagnostic. runScript() feeds execute() until a line fails or the
 * console quits, and help() and completions() read the same command table.
 */
#include "tools/host_console/console.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "config/line_settings.h"
#include "config/registry.h"
#include "config/string_resources.h"
#include "config/text_encoding.h"
#include "tools/host_console/registry_step.h"
#include "tools/host_console/registry_writer.h"
#include "tools/host_console/tapi_names.h"

#include "ui/config_dialog_commands.h"

namespace {

using Words = Console::Words;

// Accepts a text only if the whole of it is a decimal number that fits unsigned long: "12" gives
// 12, while "12x", "-1" and the empty text are refused. The value may have been overwritten even
// when the result is false, so callers parse into a local variable first.
bool parseNumber(const std::string& text, unsigned long& value)
{
    // strtoul would read "-1" as a huge positive number without reporting an error, and the empty
    // text as 0 with the end pointer on the terminator, which the last check would let pass.
    if (text.empty() || text[0] == '-') {
        return false;
    }
    // strtoul sets errno on overflow but does not clear it on success, so an ERANGE left from an
    // earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

// Reads a call number. The limit of 1000000 keeps the cast to int in range; on failure the
// caller's value stays as it was.
bool parseInt(const std::string& text, int& value)
{
    unsigned long v = 0;
    if (!parseNumber(text, v) || v > 1000000) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

// Checks the form of the number, not whether such a line exists: that is left to the host
// operation, whose LINEERR_BADDEVICEID then gets its own explanation.
bool parseLine(const std::string& text, DWORD& line)
{
    unsigned long v = 0;
    if (!parseNumber(text, v)) {
        return false;
    }
    line = static_cast<DWORD>(v);
    return true;
}

// Works on its own copy of the text. The lambda takes an unsigned char because std::tolower is
// undefined for negative values, which a plain char above 127 can have.
std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The longest a command may wait ("sleep", "within="), in ms: beyond it a
// wait is a typing error, and far beyond it the clock's arithmetic would
// overflow.
constexpr unsigned long kLongestWaitMs = 600000;

// "within=<ms>" bounds how long an expectation waits.
constexpr char kWithin[] = "within=";

// With a start position of 0, rfind can match at the beginning of the word and nowhere else, so
// this is a plain prefix test.
bool isWithin(const std::string& word)
{
    return word.rfind(kWithin, 0) == 0;
}

// Expects a word that isWithin() has accepted; substr would throw on one shorter than the prefix.
// sizeof counts the terminating NUL, hence 8 - 1 = 7 characters are skipped: "within=2500" leaves
// "2500". A bare "within=" leaves the empty text and is refused. On failure the caller's default
// wait is kept.
bool parseWithin(const std::string& word, std::chrono::milliseconds& within)
{
    unsigned long ms = 0;
    if (!parseNumber(word.substr(sizeof kWithin - 1), ms) || ms > kLongestWaitMs) {
        return false;
    }
    within = std::chrono::milliseconds(ms);
    return true;
}

// Joins words[from..] with single spaces (a telephone number may be typed
// with spaces; a name certainly is).
std::string joinFrom(const Words& words, std::size_t from)
{
    // A start index past the last word gives the empty text. So "call 0" passes an empty number,
    // while the words 0, 555, 12 joined from index 1 give "555 12".
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        out += (i == from ? "" : " ") + words[i];
    }
    return out;
}

// A call's state by name; "NONE" before the provider has given it one.
std::string callStateName(DWORD state)
{
    return state == 0 ? std::string("NONE") : tapi_names::valueName("LINECALLSTATE_", state);
}

// The result points into the vector passed in, so that vector must outlive it and stay unchanged.
// A call that is listed but closed counts as not found, like an unknown number.
const TapiHost::Call* findOpenCall(const std::vector<TapiHost::Call>& calls, int id)
{
    for (const TapiHost::Call& call : calls) {
        if (call.id == id && !call.closed) {
            return &call;
        }
    }
    return nullptr;
}

}  // namespace

// The handlers of the command table. Each reads its arguments (the words
// after the command name; the table guarantees minArgs of them) and runs
// one host operation; false for arguments it cannot read or a refusal.
struct ConsoleCommands {
    using Event = HostEvent;

    static bool help(Console& c, const Words&, Event& e)
    {
        e.set("text", c.help());
        return true;
    }

    // Logs one event per line ahead of the REPLY. A line that the host cannot describe gets no
    // event but is still included in the count.
    static bool lines(Console& c, const Words&, Event& e)
    {
        const DWORD count = c.host_.lineCount();
        for (DWORD i = 0; i < count; ++i) {
            HostEvent line;
            if (c.host_.describeLine(i, line)) {
                c.log_.add(line);
            }
        }
        e.setNumber("lines", count);
        return true;
    }

    // "<name> <line>": an operation on a line.
    template <LONG (TapiHost::*Op)(DWORD)>
    static bool onLine(Console& c, const Words& w, Event& e)
    {
        // Serves open and close: the table picks the host operation as the template argument. The
        // line number goes into the event before the operation runs, so the reply names the line
        // after a refusal too.
        DWORD line = 0;
        if (!parseLine(w[0], line)) {
            return false;
        }
        e.setNumber("line", line);
        const LONG result = (c.host_.*Op)(line);
        // Opening an open line counts as success, so a script may repeat it. This must come before
        // reply(), which would enter the value as a request number or a result name.
        if (result == TapiHost::kAlreadyOpen) {
            e.set("text", "line " + w[0] + " is already open; nothing changed");
            return true;
        }
        return Console::reply(result, e);
    }

    // The number is optional: without it the host gets an empty text, and the digits can follow
    // with dial.
    static bool call(Console& c, const Words& w, Event& e)
    {
        DWORD line = 0;
        if (!parseLine(w[0], line)) {
            return false;
        }
        int call = 0;
        const LONG result = c.host_.makeCall(line, joinFrom(w, 1), call);
        // A positive result means that the request is under way, and then the new call's number is
        // worth reporting. After a refusal the reply carries no call=.
        if (result > 0) {
            e.setNumber("call", call);
        }
        return Console::reply(result, e);
    }

    // "<name> <call>": an operation on one existing call.
    template <LONG (TapiHost::*Op)(int)>
    static bool onCall(Console& c, const Words& w, Event& e)
    {
        // The && keeps the operation from running on an unreadable call number. The event then
        // holds neither result nor error, which makes execute() answer with the command's usage.
        int call = 0;
        return parseInt(w[0], call) && Console::reply((c.host_.*Op)(call), e);
    }

    // "<name> <call> <number or digits ...>".
    template <LONG (TapiHost::*Op)(int, const std::string&)>
    static bool onCallWithText(Console& c, const Words& w, Event& e)
    {
        // The words after the call number are joined again, so "dial 3 12 34" hands "12 34" to the
        // host as one text.
        int call = 0;
        return parseInt(w[0], call) && Console::reply((c.host_.*Op)(call, joinFrom(w, 1)), e);
    }

    // "<name> <call> <call>".
    template <LONG (TapiHost::*Op)(int, int)>
    static bool onTwoCalls(Console& c, const Words& w, Event& e)
    {
        // Both numbers must be readable before the operation runs. Their order is the order typed,
        // which matters for swap: the active call first, then the held one.
        int first = 0;
        int second = 0;
        return parseInt(w[0], first) && parseInt(w[1], second) &&
               Console::reply((c.host_.*Op)(first, second), e);
    }

    // "<name> <call>" that sets up a new call; the reply names it in call=.
    template <LONG (TapiHost::*Op)(int, int&)>
    static bool makingCall(Console& c, const Words& w, Event& e)
    {
        // Two different calls are involved: the one typed, which the operation starts from, and
        // the one it creates. The reply's call= names the created one, and only when the request
        // was started.
        int call = 0;
        int created = 0;
        if (!parseInt(w[0], call)) {
            return false;
        }
        const LONG result = (c.host_.*Op)(call, created);
        if (result > 0) {
            e.setNumber("call", created);
        }
        return Console::reply(result, e);
    }

    // "<name> <call>" that queries the call; the answer is an event of its own.
    template <LONG (TapiHost::*Op)(int, HostEvent&)>
    static bool querying(Console& c, const Words& w, Event& e)
    {
        // The answer is logged whatever the result, and before the REPLY, which execute() adds
        // after the handler has returned. A script therefore finds the details ahead of the reply.
        int call = 0;
        if (!parseInt(w[0], call)) {
            return false;
        }
        HostEvent answer;
        const LONG result = (c.host_.*Op)(call, answer);
        c.log_.add(answer);
        return Console::reply(result, e);
    }

    // "status": every line as the console knows it; "status <call>": the
    // call's LINECALLSTATUS.
    static bool status(Console& c, const Words& w, Event& e)
    {
        if (!w.empty()) {
            return querying<&TapiHost::callStatus>(c, w, e);
        }
        // These copies are taken once, before the loop, so that each line is reported from the
        // same lists. The log's copy is also older than the STATUS events added below. The lists
        // are fetched one after another, so a call that changes in between may show in one and not
        // yet in another.
        const std::vector<ConfiguredLine> configured = configuredLines();
        const std::vector<TapiHost::Call> calls = c.host_.calls();
        const std::vector<TapiHost::Pending> pending = c.host_.pendingRequests();
        const std::vector<HostEvent> seen = c.log_.snapshot();
        const DWORD count = c.host_.lineCount();
        for (DWORD i = 0; i < count; ++i) {
            HostEvent line;
            line.message = "STATUS";
            line.setNumber("line", i);
            // The names come from the registry as it is now, the line count from the host. The two
            // can differ after the configuration was edited, and a line without an entry is then
            // shown without name, port and number.
            if (i < configured.size()) {
                line.set("name", configured[i].name)
                    .set("port", configured[i].port)
                    .set("number", configured[i].number);
            }
            c.host_.lineStatus(i, line);
            // Lists the open calls on this line as number and state, separated by commas: calls 3
            // and 4 without a state yet give "3 NONE, 4 NONE".
            std::string callText;
            for (const TapiHost::Call& call : calls) {
                if (!call.closed && call.lineIndex == i) {
                    callText += (callText.empty() ? "" : ", ") + std::to_string(call.id) + " " +
                                callStateName(call.state);
                }
            }
            line.set("calls", callText.empty() ? "none" : callText);
            // Lists the requests still under way on this line. A call number of 0 means that the
            // request belongs to no call, so the " call n" part is left out.
            std::string waiting;
            for (const TapiHost::Pending& request : pending) {
                if (request.lineIndex == i) {
                    waiting += (waiting.empty() ? "" : ", ") + std::string("request ") +
                               std::to_string(request.id) + " " + request.function +
                               (request.call != 0 ? " call " + std::to_string(request.call) : "");
                }
            }
            line.set("waiting", waiting.empty() ? "none" : waiting);
            // Event fields are compared as text, so the line number is converted once here. The
            // search runs from the newest event backwards and stops at the first match, which
            // makes it the latest diagnostic for this line.
            const std::string lineText = std::to_string(i);
            for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
                if (it->message == "DIAGNOSTIC" && it->get("line") == lineText) {
                    line.set("diagnostic", "[" + it->get("id") + "] " + it->get("text"));
                    line.set("diagnostic_time", it->time);
                    break;
                }
            }
            if (!line.has("diagnostic")) {
                line.set("diagnostic", "none");
            }
            c.log_.add(line);
        }
        e.setNumber("lines", count);
        return true;
    }

    // Joins the two calls as a transfer, or as a conference when the third word says so.
    static bool complete(Console& c, const Words& w, Event& e)
    {
        int call = 0;
        int consult = 0;
        if (!parseInt(w[0], call) || !parseInt(w[1], consult)) {
            return false;
        }
        // Any other third word is refused rather than ignored: a misspelt "conference" would
        // otherwise complete a transfer, which is a different operation.
        const bool conference = w.size() > 2 && lowerCase(w[2]) == "conference";
        if (w.size() > 2 && !conference) {
            return false;
        }
        int conferenceCall = 0;
        const LONG result = c.host_.completeTransfer(call, consult, conference, conferenceCall);
        // Only a conference yields a call to go on working with; for a plain transfer the number
        // is not reported.
        if (conference && result > 0) {
            e.setNumber("call", conferenceCall);
        }
        return Console::reply(result, e);
    }

    // The host's list can still contain closed calls. They are neither logged nor counted, so
    // calls= matches the number of CALL events just written.
    static bool calls(Console& c, const Words&, Event& e)
    {
        int open = 0;
        for (const TapiHost::Call& call : c.host_.calls()) {
            if (call.closed) {
                continue;
            }
            ++open;
            HostEvent line;
            line.message = "CALL";
            line.setNumber("call", call.id)
                .setNumber("line", call.lineIndex)
                .set("state", callStateName(call.state));
            c.log_.add(line);
        }
        e.setNumber("calls", open);
        return true;
    }

    // Waits until the log has an event that fits the pattern, or fails. The words may come in any
    // order as far as within= is concerned: it is taken out wherever it stands, the rest forms the
    // pattern, and the last within= counts if there are several.
    static bool expect(Console& c, const Words& w, Event& e)
    {
        std::chrono::milliseconds within = c.defaultWait_;
        Words patternWords;
        for (const std::string& word : w) {
            if (!isWithin(word)) {
                patternWords.push_back(word);
            } else if (!parseWithin(word, within)) {
                e.set("error", "bad within=: give the longest wait in ms, at most " +
                                   std::to_string(kLongestWaitMs));
                return false;
            }
        }
        EventPattern pattern;
        if (!EventPattern::parse(patternWords, pattern)) {
            e.set("error", "expected MESSAGE key=value ...");
            return false;
        }
        // Recorded before the wait, so that the reply shows what was waited for in either outcome.
        e.set("pattern", pattern.toText());
        // A false result covers both a wait that ran out and one that was cut short; quit_ tells
        // the two apart for the message.
        if (!c.log_.waitFor(pattern, within, nullptr)) {
            e.set("error", c.quit_ ? std::string("interrupted before it was seen")
                                   : "not seen within " + std::to_string(within.count()) + " ms");
            return false;
        }
        return true;
    }

    // Hands the words to the telephone simulator, which exists only if the console was given one.
    // Only the action's name is put into lower case; its arguments keep the case in which they
    // were typed.
    static bool phone(Console& c, const Words& w, Event& e)
    {
        if (c.phone_ == nullptr) {
            e.set("error", "no telephone simulator in this console (start it with --simulate)");
            return false;
        }
        Words words = w;
        words[0] = lowerCase(words[0]);
        e.set("action", joinFrom(words, 0));
        std::string text;
        const bool ok = c.phone_->command(words, text);
        // The simulator's text serves as the result or as the error. Since a failure thus brings
        // its own error, execute() does not replace it with the usage text.
        e.set(ok ? "text" : "error", text);
        return ok;
    }

    // The counterpart of expect for what the telephone receives. The command is a single word, and
    // the wait is read from the second word only. A bad wait returns false without an error text,
    // so the reply shows the usage.
    static bool expectPhone(Console& c, const Words& w, Event& e)
    {
        if (c.phone_ == nullptr) {
            e.set("error", "no telephone simulator in this console (start it with --simulate)");
            return false;
        }
        std::chrono::milliseconds within = c.defaultWait_;
        if (w.size() > 1 && isWithin(w[1]) && !parseWithin(w[1], within)) {
            return false;
        }
        e.set("pattern", w[0]);
        if (!c.phone_->waitForCommand(w[0], within)) {
            e.set("error", c.quit_ ? "interrupted before the telephone received " + w[0]
                                   : "the telephone did not receive " + w[0] + " within " +
                                         std::to_string(within.count()) + " ms");
            return false;
        }
        return true;
    }

    // Pauses through the event log instead of blocking the thread by itself, so the pause can be
    // interrupted. An interrupted pause counts as a failure and ends a script there.
    static bool sleep(Console& c, const Words& w, Event& e)
    {
        unsigned long ms = 0;
        if (!parseNumber(w[0], ms) || ms > kLongestWaitMs) {
            return false;
        }
        if (!c.log_.pause(std::chrono::milliseconds(ms))) {
            e.set("error", "interrupted");
            return false;
        }
        return true;
    }

    static bool echo(Console&, const Words& w, Event& e)
    {
        e.set("text", joinFrom(w, 0));
        return true;
    }

    // The configuration dialog's editing, as commands (Linux has no dialog
    // window). Changes reach the provider at its next initialisation.
    static bool config(Console& c, const Words& w, Event& e)
    {
        // Made at the first config command and kept, so that one command can build on what the
        // previous ones did, such as a selected line. reinit discards it.
        if (!c.config_) {
            c.config_ = std::make_unique<ConfigDialogCommands>(providerModuleInstance());
        }
        if (!c.config_->isOpen()) {
            e.set("error", "the configuration key cannot be opened: check that the prefix's "
                           "system.reg may be read and written");
            return false;
        }
        // The outcome of the editing command is told in its text alone; the reply is ok as soon as
        // the command could be run. Trailing line ends are cut off because the text becomes one
        // field of the event.
        std::string text = c.config_->run(joinFrom(w, 0));
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        e.set("text", text);
        return true;
    }

    // "registry set|delete ...": another process changes the provider's
    // configuration key, as an administrator's reg add does on a desk; the
    // provider, watching the key, follows it (expect LINE_CREATE ...).
    static bool registry(Console& c, const Words& w, Event& e)
    {
        // An empty argument list is the sign that the words were not understood, and error then
        // says why. The key's path comes from the provider's string resources, so the writer
        // changes the same key that configuredLines() reads.
        std::string error;
        const std::vector<std::string> arguments = registryStepArguments(
            w, loadStringResource(providerModuleInstance(), IDS_CONFIG_KEY_PATH), error);
        if (arguments.empty()) {
            e.set("error", error);
            return false;
        }
        if (!runRegistryWriter(c.registryWriter_, arguments, error)) {
            e.set("error", error);
            return false;
        }
        return true;
    }

    // Starts the provider again with the device ID base it already has, so the lines keep their
    // device IDs. An open line blocks this, and the check comes first so that a refusal leaves the
    // configuration editor in place.
    static bool reinit(Console& c, const Words&, Event& e)
    {
        if (c.host_.anyLineOpen()) {
            e.set("error", "a line is open: close it first (status shows which), then reinit");
            return false;
        }
        // The editor was built on the earlier state of the configuration; the next config command
        // makes a new one.
        c.config_.reset();
        return Console::reply(c.host_.start(c.host_.deviceIDBase()), e);
    }

    // "try" is taken apart by execute(); the entry is here for help.
    static bool tryCommand(Console&, const Words&, Event&) { return true; }

    // Returns true, so the quit line counts as a success and gets its REPLY like other commands.
    static bool quit(Console& c, const Words&, Event&)
    {
        c.stop();
        return true;
    }
};

namespace {

using C = ConsoleCommands;

// The console's commands, in the order help lists them.
const Console::Command kCommands[] = {
    {"help", "", "this list", 0, 0, &C::help},
    {"lines", "", "the capabilities of each line", 0, 0, &C::lines},
    {"open", "<line>", "open a line (TSPI_lineOpen)", 1, 0, &C::onLine<&TapiHost::openLine>},
    {"close", "<line>", "close a line", 1, 0, &C::onLine<&TapiHost::closeLine>},
    {"call", "<line> [number]", "make a call from the line", 1, 0, &C::call},
    {"dial", "<call> <digits>", "dial on a call", 2, 1, &C::onCallWithText<&TapiHost::dial>},
    {"answer", "<call>", "answer an offered call", 1, 1, &C::onCall<&TapiHost::answer>},
    {"accept", "<call>", "accept an offered call", 1, 1, &C::onCall<&TapiHost::accept>},
    {"drop", "<call>", "hang up a call", 1, 1, &C::onCall<&TapiHost::drop>},
    {"redirect", "<call> <number>", "send an offered call elsewhere", 2, 1,
     &C::onCallWithText<&TapiHost::redirect>},
    {"hold", "<call>", "put a call on hold", 1, 1, &C::onCall<&TapiHost::hold>},
    {"unhold", "<call>", "take a call off hold", 1, 1, &C::onCall<&TapiHost::unhold>},
    {"swap", "<active call> <held call>", "swap the active and the held call", 2, 2,
     &C::onTwoCalls<&TapiHost::swapHold>},
    {"transfer", "<call>", "set up a consultation call (the call goes on hold)", 1, 1,
     &C::makingCall<&TapiHost::setupTransfer>},
    {"complete", "<held call> <consult call> [conference]",
     "join the two calls (transfer), or make a conference of them", 2, 2, &C::complete},
    {"conference", "<conference call> <consult call>", "add the consultation call", 2, 2,
     &C::onTwoCalls<&TapiHost::addToConference>},
    {"prepare", "<conference call>", "consultation call for the conference", 1, 1,
     &C::makingCall<&TapiHost::prepareAddToConference>},
    {"info", "<call>", "the call's LINECALLINFO", 1, 1, &C::querying<&TapiHost::callInfo>},
    {"status", "[call]",
     "each line: open, in service, its calls, requests under way, last diagnostic; with a call: "
     "its LINECALLSTATUS",
     0, 1, &C::status},
    {"closecall", "<call>", "let go of a call (TSPI_lineCloseCall)", 1, 1,
     &C::onCall<&TapiHost::closeCall>},
    {"calls", "", "the calls the console knows, with their states", 0, 0, &C::calls},
    {"phone", "<simulator command ...>", "drive the telephone simulator (phone help: the list)", 1,
     0, &C::phone},
    {"expect", "<MESSAGE> [key=value ...] [within=ms]", "wait for the next such event", 1, 0,
     &C::expect},
    {"expect-phone", "<command> [within=ms]",
     "wait until the telephone receives the command ('*' ends a prefix)", 1, 0, &C::expectPhone},
    {"sleep", "<ms>", "pause", 1, 0, &C::sleep},
    {"echo", "<text>", "print the text as a heading", 0, 0, &C::echo},
    {"config", "list|select|add|remove|rename|set|test|save ...",
     "edit the line configuration (config help)", 1, 0, &C::config},
    {"registry", kRegistryStepUsage,
     "change the configuration key from another process (zk2-reg; under Wine: wine reg)", 2, 0,
     &C::registry},
    {"reinit", "", "initialise the provider again: it reads the configuration anew", 0, 0,
     &C::reinit},
    {"try", "<command>", "go on even when it fails (check it with expect REPLY)", 1, 0,
     &C::tryCommand},
    {"quit", "", "close the lines and end", 0, 0, &C::quit},
};

// The comparison is exact and the table's names are in lower case, so callers pass the name
// through lowerCase() first. The pointer stays valid because the table is static.
const Console::Command* findCommand(const std::string& name)
{
    for (const Console::Command& command : kCommands) {
        if (name == command.name) {
            return &command;
        }
    }
    return nullptr;
}

// A command without arguments gets no trailing space: "lines" stays "lines", while open becomes
// "open <line>". help() relies on the length of this text for its columns.
std::string usage(const Console::Command& command)
{
    return std::string(command.name) + (*command.args != '\0' ? " " : "") + command.args;
}

// What a refused command means, in the console's terms, with what to type
// next: one entry per command and TAPI result; an entry for "" holds for
// every command with that result that has none of its own, and one for
// "COMPLETION" (no command has that name) holds for a request the provider
// took and then completed with that result. In the texts
// {0} is the command, {1} and {2} its first and second argument, {2+} the
// arguments from the second on, {state} the state of the call {1}.
struct Explanation {
    const char* command;
    LONG result;
    const char* text;
};

// The order matters: explain() takes the first entry that fits, so a command's own entry must
// stand before the "" entry for the same result. With the general LINEERR_OPERATIONUNAVAIL entry
// moved to the top, hold would lose its advice about transfer and swap. Entries for "COMPLETION"
// must do without placeholders, because completionError() returns their text without filling it
// in.
const Explanation kExplanations[] = {
    // Lines.
    {"", LINEERR_BADDEVICEID, "there is no line {1}; lines lists them"},
    {"open", LINEERR_ALLOCATED,
     "another program holds the telephone's port; end it, then type open {1} again"},
    {"open", LINEERR_OPERATIONFAILED,
     "the telephone on line {1} does not answer: check that it is switched on, its cable and the "
     "line's baud rate and format (the diagnostic above says more), then type open {1} again"},
    {"open", LINEERR_NODEVICE,
     "the port of line {1} cannot be opened (the diagnostic above says why); status shows the "
     "port"},
    {"open", LINEERR_RESOURCEUNAVAIL,
     "the port of line {1} cannot be opened (the diagnostic above says why); status shows the "
     "port"},
    {"close", LINEERR_INVALLINEHANDLE, "line {1} is not open, so there is nothing to close"},
    {"call", LINEERR_INVALLINEHANDLE, "line {1} is not open; type open {1} first"},
    {"", LINEERR_INVALLINEHANDLE, "line {1} is not open; type open {1} first"},
    {"call", LINEERR_INVALADDRESS,
     "\"{2+}\" is not a number the telephone can dial: digits 0-9, * and # only"},
    {"", LINEERR_DIALPROMPT,
     "\"{2+}\" asks to wait for a dial prompt ('?'), which the telephone cannot do: leave the ? "
     "out"},
    {"call", LINEERR_CALLUNAVAIL,
     "the telephone has no free call: drop one first (status shows the calls)"},
    // Calls.
    {"", LINEERR_INVALCALLHANDLE, "there is no call {1}; calls lists the calls"},
    {"dial", LINEERR_INVALCALLSTATE,
     "call {1} is {state} and waits for no digits: dial works on a call made with call <line> "
     "and no number, or on the consultation call of transfer"},
    {"dial", LINEERR_INVALADDRESS,
     "\"{2+}\" is not something the telephone can dial: digits 0-9, * and # only"},
    {"answer", LINEERR_INVALCALLSTATE,
     "call {1} is {state}: answer takes a call that is OFFERING (calls shows the states)"},
    {"accept", LINEERR_INVALCALLSTATE,
     "call {1} is {state}: accept takes a call that is OFFERING (calls shows the states)"},
    {"drop", LINEERR_INVALCALLSTATE,
     "call {1} is {state}: there is nothing to hang up; closecall {1} lets go of it"},
    {"redirect", LINEERR_INVALCALLSTATE,
     "call {1} is {state}: only an OFFERING call can be sent elsewhere; hand on a connected call "
     "with transfer {1}"},
    {"redirect", LINEERR_INVALADDRESS,
     "\"{2+}\" is not a number the telephone can dial: digits 0-9, * and # only"},
    {"hold", LINEERR_OPERATIONUNAVAIL,
     "the telephone holds a call only through a consultation call: type transfer <call>, "
     "then swap <active call> <held call> to go back and forth"},
    {"unhold", LINEERR_OPERATIONUNAVAIL,
     "the telephone takes a call off hold only by swapping: swap <active call> <held call>"},
    {"swap", LINEERR_INVALCALLSTATE,
     "swap takes the active call first, then the one on hold (ONHOLD): calls shows which is "
     "which"},
    {"transfer", LINEERR_INVALCALLSTATE, "call {1} is {state}: transfer takes a CONNECTED call"},
    {"complete", LINEERR_INVALCALLSTATE,
     "complete takes the call on hold (ONHOLDPENDTRANSFER) and the connected consultation call: "
     "calls shows the states"},
    {"conference", LINEERR_INVALCALLSTATE,
     "conference takes the conference call (CONFERENCED) and a connected consultation call made "
     "with prepare {1}"},
    {"prepare", LINEERR_INVALCALLSTATE,
     "call {1} is {state}: prepare takes a conference call; complete <held call> <consult call> "
     "conference makes one"},
    {"closecall", LINEERR_INVALCALLSTATE, "call {1} is {state}: drop {1} first"},
    {"", LINEERR_INVALCALLSTATE,
     "call {1} is {state}: {0} does not fit it (calls shows the states)"},
    {"", LINEERR_INVALCONFCALLHANDLE,
     "call {1} is not a conference call; complete <held call> <consult call> conference makes one"},
    {"", LINEERR_INVALCONSULTCALLHANDLE,
     "call {2} is not a consultation call of call {1}; calls shows the states"},
    // Any command.
    {"", LINEERR_OPERATIONUNAVAIL, "the telephone cannot do {0}"},
    {"", LINEERR_RESOURCEUNAVAIL,
     "the telephone is busy with another call or request; wait for its COMPLETION and try again"},
    {"", LINEERR_CALLUNAVAIL, "the telephone has no free call: drop one first"},
    {"", LINEERR_INVALADDRESS, "\"{2+}\" is not a number the telephone can dial"},
    {"", LINEERR_OPERATIONFAILED,
     "the telephone did not take {0}: the lines above say what it answered; try again"},
    {"", LINEERR_NODEVICE, "the line has no telephone just now (status shows its service)"},
    {"", LINEERR_INVALPARAM, "the provider refused what the console passed for {0}"},
    {"", LINEERR_INVALPOINTER, "the provider refused what the console passed for {0}"},
    {"", LINEERR_NOMEM, "the provider is out of memory"},
    // Requests that were under way and then failed.
    {"COMPLETION", LINEERR_OPERATIONFAILED,
     "the telephone refused or did not answer; check the cable and try again"},
    {"COMPLETION", LINEERR_RESOURCEUNAVAIL,
     "the telephone was busy with another call or request; wait for its COMPLETION and try "
     "again"},
    {"COMPLETION", LINEERR_NODEVICE,
     "the line lost its telephone before the request was done (status shows its service); check "
     "the cable and try again"},
    {"COMPLETION", LINEERR_INVALCALLHANDLE,
     "the call ended before the request was done; calls lists the calls"},
    {"COMPLETION", LINEERR_INVALCALLSTATE,
     "the call changed its state before the request was done; calls shows the states"},
    {"COMPLETION", LINEERR_CALLUNAVAIL, "the telephone had no free call: drop one first"},
    {"COMPLETION", LINEERR_NOMEM, "the provider is out of memory"},
};

constexpr char kCompletion[] = "COMPLETION";

// The text an explanation stands for, with its placeholders filled in.
std::string fillIn(const std::string& text, const Console::Command& command, const Words& args,
                   const std::vector<TapiHost::Call>& calls)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A brace that is never closed is copied like any other character.
        const std::size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            out += text[i];
            continue;
        }
        const std::string name = text.substr(i + 1, close - i - 1);
        // Continues at the closing brace, which the loop's increment then steps over. A
        // placeholder with an unknown name therefore vanishes from the text.
        i = close;
        if (name == "0") {
            out += command.name;
        } else if (name == "1" || name == "2") {
            const std::size_t index = name == "1" ? 0 : 1;
            out += index < args.size() ? args[index] : "";
        } else if (name == "2+") {
            // Without a second argument the word "that" fills the gap, so the sentence still
            // reads.
            out += joinFrom(args, 1).empty() ? "that" : joinFrom(args, 1);
        } else if (name == "state") {
            int id = 0;
            // The state is looked up when the explanation is written, after the refusal. A call
            // that has ended by then, or an argument that is not a call number, reads "not there".
            const TapiHost::Call* call =
                !args.empty() && parseInt(args[0], id) ? findOpenCall(calls, id) : nullptr;
            out += call != nullptr ? callStateName(call->state) : "not there";
        }
    }
    return out;
}

}  // namespace

// Reads the registry anew at each call, so it shows the configuration as stored, which may be
// ahead of what the provider has taken up. The position in the result is the line's index.
std::vector<ConfiguredLine> configuredLines()
{
    std::vector<ConfiguredLine> out;
    const HINSTANCE module = providerModuleInstance();
    const RegistryKey key =
        RegistryKey::openForReading(loadStringResource(module, IDS_CONFIG_KEY_PATH));
    const std::uint32_t count =
        readLineCount(key, loadStringResource(module, IDS_LINE_COUNT_VALUE));
    for (std::uint32_t i = 0; i < count; ++i) {
        // A missing line value is parsed as the empty text instead of being skipped; otherwise the
        // later lines would move up and carry the wrong index.
        const std::optional<std::string> text = readLineText(key, i);
        const LineSettings line = LineSettings::parse(text.value_or(""));
        // The name is stored in the ANSI code page and converted to UTF-8 for the console; port
        // and number are passed on as parsed.
        out.push_back({ansiToUtf8(line.name), line.port, line.phoneNumber});
    }
    return out;
}

// Host and log are used by reference and must outlive the console. A null phone means that there
// is no simulator, which phone, expect-phone and help() each check for.
Console::Console(TapiHost& host, EventLog& log, PhoneSide* phone)
    : host_(host),
      log_(log),
      phone_(phone)
{
    // The explainer is a static function and uses no console object, so the host can call it for a
    // COMPLETION at any time.
    host_.setCompletionExplainer(&Console::completionError);
}

// Defined here because destroying the configuration editor needs its complete type, which this
// source includes.
Console::~Console() = default;

// Explains a request that the provider took and that failed later. The general "" entries are
// passed over on purpose: their texts speak of the command and its arguments, which are not known
// here.
std::string Console::completionError(LONG result)
{
    for (const Explanation& entry : kExplanations) {
        if (entry.result == result && entry.command == std::string(kCompletion)) {
            return entry.text;
        }
    }
    return "the request ended with " + tapi_names::resultName(result) +
           "; the lines above say what happened";
}

// Sorts a TAPI result into the event: a positive value is the ID of a request under way, 0 means
// done at once, and the LINEERR_ codes are negative as LONG. The event gets either request or
// result. On failure it is result, and execute() takes that as the sign to ask explain() for a
// text.
bool Console::reply(LONG result, HostEvent& event)
{
    if (result > 0) {
        event.setNumber("request", result);  // under way; a COMPLETION follows
    } else {
        event.set("result", tapi_names::resultName(result));
    }
    return result >= 0;
}

// Adds an error text to a refused command, from the most specific cause to the most general.
// Mistakes visible in the arguments come first, since the provider's result for them may say less
// than what the user typed wrong; each step returns as soon as it has set the text.
void Console::explain(const Command& command, const Words& args, HostEvent& event) const
{
    const std::string result = event.get("result");
    const std::vector<TapiHost::Call> calls = host_.calls();
    // A call number that names no call the console knows.
    for (std::size_t i = 0; i < command.callArgs && i < args.size(); ++i) {
        // Looks only at the leading words that the table declares as call numbers, so the digits
        // of "dial 3 555" are not taken for a call.
        int id = 0;
        if (parseInt(args[i], id) && findOpenCall(calls, id) == nullptr) {
            event.set("error", "there is no call " + args[i] + "; calls lists the calls");
            return;
        }
    }
    // Two calls where one was given twice.
    if (command.callArgs == 2 && args.size() >= 2 && args[0] == args[1]) {
        // Example: "swap 3 3" is told that it needs two different calls, whatever result the
        // provider gave.
        event.set("error",
                  std::string(command.name) + " takes two different calls: " + usage(command));
        return;
    }
    // complete <held call> <consult call>: the two given the other way round.
    if (std::string(command.name) == "complete" &&
        result == tapi_names::resultName(LINEERR_INVALCALLSTATE)) {
        // Example: call 3 is on hold and 4 is the consultation call. For "complete 4 3" the second
        // word names the held call, so the advice is to type complete 3 4. The second word exists
        // and is readable, or the handler would not have got as far as a result. A third word such
        // as conference is repeated in the advice.
        int second = 0;
        parseInt(args[1], second);
        const TapiHost::Call* held = findOpenCall(calls, second);
        if (held != nullptr && (held->state & (LINECALLSTATE_ONHOLDPENDTRANSFER |
                                               LINECALLSTATE_ONHOLDPENDCONF)) != 0) {
            event.set("error", "the calls are the other way round: call " + args[1] +
                                   " is the one on hold; type complete " + args[1] + " " + args[0] +
                                   (args.size() > 2 ? " " + args[2] : ""));
            return;
        }
    }
    // The event carries the result by name, not by number, so each entry's code is turned into its
    // name for the comparison.
    for (const Explanation& entry : kExplanations) {
        if ((*entry.command == '\0' || command.name == std::string(entry.command)) &&
            result == tapi_names::resultName(entry.result)) {
            event.set("error", fillIn(entry.text, command, args, calls));
            return;
        }
    }
    // Reached for a result without an entry: the bare result name is still better than no reason
    // at all.
    event.set("error", "the provider refused " + std::string(command.name) + " with " + result +
                           "; the lines above say what happened");
}

// Runs one line and tells whether it succeeded. Blank lines and those starting with # succeed
// without an event; an unknown command or missing arguments still get a REPLY, with an error.
bool Console::execute(const std::string& line)
{
    Words words = splitWords(line);
    if (words.empty() || words[0][0] == '#') {
        return true;
    }
    const std::string name = lowerCase(words[0]);
    // "try <command>": the command's outcome is recorded but does not fail
    // the script, so that a scenario can check a refusal with expect REPLY.
    if (name == "try" && words.size() > 1) {
        // The rest of the original line is run, not the joined words, so the inner command sees it
        // as typed. The inner call logs the REPLY under the inner command's name, and try adds
        // none of its own. A lone "try" does not come here: it falls through to the table and gets
        // its usage.
        execute(line.substr(line.find(words[0]) + words[0].size()));
        return true;
    }
    // From here on the words are arguments only, which is why the handlers find their first one at
    // index 0. The count is checked against minArgs before the handler runs, so it may index that
    // far without a check.
    words.erase(words.begin());
    HostEvent event;
    event.message = "REPLY";
    event.set("command", name);
    const Command* command = findCommand(name);
    bool ok = false;
    if (command == nullptr) {
        event.set("error", "unknown command " + name + " (help lists the commands)");
    } else if (words.size() < command->minArgs) {
        event.set("error", "usage: " + usage(*command));
    } else {
        ok = command->run(*this, words, event);
        // An error that the handler set itself is kept. The explanation is added only when there
        // is a bare TAPI result.
        if (!ok && event.has("result") && !event.has("error")) {
            explain(*command, words, event);
        }
        // Failing with neither a result nor an error means that the handler could not read its
        // arguments.
        if (!ok && !event.has("error") && !event.has("result")) {
            event.set("error", "usage: " + usage(*command));
        }
    }
    event.setFlag("ok", ok);
    // Added last, so that in the log the REPLY follows the events the handler itself wrote.
    log_.add(event);
    return ok;
}

// Blank lines and comments are counted too, so the number in failure is the one an editor shows,
// starting at 1: a script s.txt whose third line is "open 0" gives "s.txt:3: open 0". failure is
// written only when the result is false.
bool Console::runScript(std::istream& in, const std::string& name, std::string& failure)
{
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!execute(line)) {
            failure = name + ":" + std::to_string(number) + ": " + line;
            return false;
        }
        // Checked after the line has succeeded, so a script ended by quit counts as passed and its
        // remaining lines are not run.
        if (quit_) {
            break;
        }
    }
    return true;
}

// Goes through the table twice: first for the widest usage text, then to pad each one to that
// width plus 2. With a width of 20, a usage of 12 characters gets 10 spaces, so the descriptions
// line up in one column.
std::string Console::help() const
{
    std::size_t width = 0;
    for (const Command& command : kCommands) {
        width = std::max(width, usage(command).size());
    }
    std::string out = "commands (names ignore case):";
    for (const Command& command : kCommands) {
        const std::string left = usage(command);
        out += "\n  " + left + std::string(width + 2 - left.size(), ' ') + command.help;
    }
    if (phone_ != nullptr) {
        out += "\n" + phone_->help();
    }
    return out;
}

// Suggests words for the place at the end of the typed text. The candidates are not narrowed down
// by the letters already typed there.
std::vector<std::string> Console::completions(const std::string& before) const
{
    std::vector<std::string> out;
    const Words words = splitWords(before);
    const bool newWord = before.empty() || before.back() == ' ';
    // The index of the word being typed, with 0 for the command name. "swap 3" has two words, the
    // last still being typed, so the position is 1; with a space after the 3 it is 2. An empty
    // text gives 0.
    const std::size_t position = words.size() - (newWord || words.empty() ? 0 : 1);
    if (position == 0) {
        for (const Command& command : kCommands) {
            out.push_back(command.name);
        }
        return out;
    }
    const Command* command = findCommand(lowerCase(words[0]));
    if (command == nullptr) {
        return out;
    }
    // The first callArgs places take call numbers: swap is offered calls at 1 and 2, dial only at
    // 1, since digits follow there. Closed calls are left out.
    if (position <= command->callArgs) {
        for (const TapiHost::Call& call : host_.calls()) {
            if (!call.closed) {
                out.push_back(std::to_string(call.id));
            }
        }
    } else if (position == 1 && command->callArgs == 0 && std::string(command->args) != "" &&
               std::string(command->args).rfind("<line>", 0) == 0) {
        // Only a command whose argument text begins with <line>, such as open, gets here, and only
        // for its first argument.
        for (DWORD i = 0; i < host_.lineCount(); ++i) {
            out.push_back(std::to_string(i));
        }
    }
    return out;
}
