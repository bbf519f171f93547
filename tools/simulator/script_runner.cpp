/*
 * Turns text lines into actions of the telephone simulator. runScript() hands lines one at a time
 * to execute(), which splits a line into words, takes the branch whose verb and arguments both
 * fit, and returns Ok, Failed or Quit. Messages leave through print_, errors by way of fail().
 * Free text such as a name is cut from the line itself rather than joined from words, so its inner
 * blanks survive. The runner's own changing state is the interrupt flag, which interrupt() sets
 * from another thread and pause() watches, both under mutex_.
 */
#include "tools/simulator/script_runner.h"

#include <cctype>
#include <sstream>
#include <vector>

#include "config/text_encoding.h"
#include "tools/simulator/phone_simulator.h"

namespace zk2::sim {
namespace {

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> list;
    for (std::string word; in >> word;)
        list.push_back(word);
    return list;
}

// The text after the first `count` words, leading blanks removed.
std::string restAfter(const std::string& line, std::size_t count)
{
    // Each round steps over blanks and then over one word. For "ring 123 Ann Lee" and a count of
    // 2, `at` becomes 4, then 8, and the last search finds 9, which gives "Ann Lee". A line with
    // too few words gives an empty text.
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos)
            return {};
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos)
            return {};
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : line.substr(at);
}

// The help line of a command ("ring <number> [name]   incoming call"),
// or "" when there is none.
std::string helpLineOf(const std::string& verb)
{
    std::istringstream lines(ScriptRunner::help());
    for (std::string line; std::getline(lines, line);) {
        // The verb must be followed by a blank or the end of the line, so "split" does not match
        // the line of "splitanswers".
        if (line.compare(0, verb.size(), verb) != 0 ||
            (line.size() != verb.size() && line[verb.size()] != ' ')) {
            continue;
        }
        // "ring <number> [name]          incoming call" reads
        // "ring <number> [name] (incoming call)".
        const std::size_t gap = line.find("  ");
        const std::size_t what = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
        return what == std::string::npos ? line
                                         : line.substr(0, gap) + " (" + line.substr(what) + ")";
    }
    return {};
}

// Takes plain digits only, so a sign fails, and leaves value alone on failure. Nine digits give at
// most 999999999, which fits a 32-bit long or int, so neither stol() here nor the casts to int in
// execute() can overflow.
bool number(const std::string& text, long& value)
{
    if (text.empty() || text.size() > 9)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    value = std::stol(text);
    return true;
}

// Matches the exact lower-case words and leaves value as it was for others.
bool onOff(const std::string& text, bool& value)
{
    if (text == "on")
        value = true;
    else if (text == "off")
        value = false;
    else
        return false;
    return true;
}

}  // namespace

// helpLineOf() parses this text as well as showing it: a line has to begin with its verb to be
// found, and its first double blank separates the syntax from the description. The party line has
// no such gap and is quoted whole.
std::string ScriptRunner::help()
{
    return "ring <number> [name]          incoming call\n"
           "answer [ref]                  pick up at the telephone\n"
           "dial <digits>                 dial at the telephone\n"
           "hangup <ref> [cause|-]        release a call (cause 0F; - for none)\n"
           "disconnect <ref> [cause]      far end gone, call stays until released\n"
           "remote <ref> answer|busy|reject|congestion   far end of a dialled call\n"
           "party <number> answer|busy|reject|congestion|noanswer [name]\n"
           "raw <text>                    send text and CR LF (\\r \\n \\0 \\xNN \\\\)\n"
           "bytes <text>                  send exactly these bytes\n"
           "split <size> <gap-ms> <text>  send text and CR LF in pieces\n"
           "garbage <count> [seed]        random bytes\n"
           "overlong <length>             one overlong line\n"
           "silent on|off                 ignore every command\n"
           "chatter <ms> [<burst-ms> <pause-ms>] [line]   talk every <ms> (SPE<r> of each call,\n"
           "                              or the line), in bursts with pauses; chatter off\n"
           "delay <ms>                    answer delay\n"
           "pacing on|off                 pace output at the line speed\n"
           "splitanswers <size> <gap-ms>  write answers in pieces (0: whole)\n"
           "firmware <version> [text]     identification answered to ATI0\n"
           "suffix <c>                    conference suffix\n"
           "unplug | plug                 hang up the tty / plug it in again\n"
           "calls | log | help | quit\n"
           "wait <ms>                     pause (scripts)\n"
           "expect <command> [ms]         wait for the next such command, * matches any rest\n";
}

std::string ScriptRunner::unescape(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes.push_back(text[i]);
            continue;
        }
        const char c = text[++i];
        if (c == 'r')
            bytes.push_back('\r');
        else if (c == 'n')
            bytes.push_back('\n');
        else if (c == '0')
            bytes.push_back('\0');
        else if (c == 'x' && i + 2 < text.size() &&
                 std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // i stands on the 'x' and both digits are known to exist: "\x41" becomes the single
            // byte 0x41. With one digit, as in "\x4", the test above fails and the last branch
            // yields "x4".
            bytes.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            // This is how a doubled backslash becomes one. An unknown escape just loses its
            // backslash, so "\q" gives "q".
            bytes.push_back(c);
        }
    }
    return bytes;
}

std::optional<std::string> ScriptRunner::toWire(const std::string& text)
{
    return utf8ToAnsiExactly(text);
}

std::string ScriptRunner::notOnWire(const std::string& text)
{
    return "\"" + text + "\" has a character the telephone cannot show (it speaks Windows-1252)";
}

// Returns Failed so that a branch of execute() can report and leave in one statement.
ScriptRunner::Result ScriptRunner::fail(const std::string& message)
{
    print_("error: " + message);
    return Result::Failed;
}

void ScriptRunner::interrupt()
{
    {
        // The flag changes under the mutex so that pause() cannot test it, miss the notification
        // and then sleep for its full time.
        std::lock_guard<std::mutex> lock(mutex_);
        interrupt_ = true;
    }
    interrupted_.notify_all();
}

// True when the whole time has passed, false when interrupted. The flag is not cleared here, so a
// pause begun after interrupt() returns false at once.
bool ScriptRunner::pause(std::chrono::milliseconds time)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested again at each wake-up, so a spurious one does not shorten the wait.
    return !interrupted_.wait_for(lock, time, [&] { return interrupt_; });
}

ScriptRunner::Result ScriptRunner::runScript(std::istream& in, bool stopOnFailure)
{
    // A failure sticks: later commands that succeed do not turn the result back to Ok. Only quit
    // overrides it.
    Result last = Result::Ok;
    for (std::string line; std::getline(in, line);) {
        const Result result = execute(line);
        if (result == Result::Quit)
            return Result::Quit;
        if (result == Result::Failed) {
            last = Result::Failed;
            if (stopOnFailure)
                return last;
        }
    }
    return last;
}

// The argument checks are part of the branch conditions. A known verb with unfit arguments
// therefore matches no branch and reaches the last else, which prints its usage. Within a
// condition the argc test comes first, because w[1] and later words may be read only once they are
// known to exist.
ScriptRunner::Result ScriptRunner::execute(const std::string& rawLine)
{
    std::string line = rawLine;
    // Scripts with CR LF line ends leave a CR behind getline(). words() would drop it as white
    // space, but restAfter() would carry it into a name or a text to send.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::vector<std::string> w = words(line);
    // Words are never empty, so w[0][0] exists. Leading blanks are already gone, which makes an
    // indented '#' line a comment too.
    if (w.empty() || w[0][0] == '#')
        return Result::Ok;
    const std::string& verb = w[0];
    const auto argc = w.size() - 1;
    // number(), onOff() and remoteBehaviourNamed() fill these while the conditions are tested. A
    // branch may rely only on those that its own condition has parsed.
    long n = 0;
    long m = 0;
    bool flag = false;
    RemoteBehaviour behaviour = RemoteBehaviour::Answer;
    // The call actions return the reference of the call they touched; a negative one means that
    // the action was refused.
    auto done = [&](int reference, const char* what) {
        if (reference < 0)
            return fail(std::string(what) + " does not fit the telephone's calls");
        print_(std::string(what) + " on call " + std::to_string(reference));
        return Result::Ok;
    };

    if (verb == "help") {
        print_(help());
    } else if (verb == "quit" || verb == "exit") {
        return Result::Quit;
    } else if (verb == "ring" && argc >= 1) {
        const auto name = toWire(restAfter(line, 2));
        if (!name)
            return fail(notOnWire(restAfter(line, 2)));
        return done(simulator_.ring(w[1], *name), "ring");
    } else if (verb == "answer") {
        // This branch takes every "answer" line, so it has to print the usage itself; the last
        // else would not be reached.
        if (argc >= 1 && !number(w[1], n))
            return fail("usage: " + helpLineOf("answer"));
        // -1 tells the simulator that no reference was given.
        return done(simulator_.answer(argc >= 1 ? static_cast<int>(n) : -1), "answer");
    } else if (verb == "dial" && argc == 1) {
        return done(simulator_.dial(w[1]), "dial");
    } else if ((verb == "hangup" || verb == "disconnect") && argc >= 1 && number(w[1], n)) {
        // "hangup 2" passes cause "0F", "hangup 2 -" passes an empty cause, and "disconnect 2"
        // passes an empty one without the dash.
        std::string cause = argc >= 2 ? w[2] : (verb == "hangup" ? "0F" : "");
        if (cause == "-")
            cause.clear();
        const int r = static_cast<int>(n);
        return done(verb == "hangup" ? simulator_.hangup(r, cause)
                                     : simulator_.disconnect(r, cause),
                    verb.c_str());
    } else if (verb == "remote" && argc == 2 && number(w[1], n) &&
               remoteBehaviourNamed(w[2], behaviour)) {
        return done(simulator_.remote(static_cast<int>(n), behaviour), "remote");
    } else if (verb == "party" && argc >= 2 && remoteBehaviourNamed(w[2], behaviour)) {
        const auto name = toWire(restAfter(line, 3));
        if (!name)
            return fail(notOnWire(restAfter(line, 3)));
        simulator_.setRemoteParty(w[1], behaviour, *name);
    } else if (verb == "raw") {
        const auto text = toWire(restAfter(line, 1));
        if (!text)
            return fail(notOnWire(restAfter(line, 1)));
        // The conversion to the telephone's code page comes before the escapes are decoded. A byte
        // written as \xNN thus reaches the line unchanged instead of being read as part of a UTF-8
        // character.
        simulator_.sendLine(unescape(*text));
    } else if (verb == "bytes" && argc >= 1) {
        simulator_.sendRaw(unescape(restAfter(line, 1)));
    } else if (verb == "split" && argc >= 3 && number(w[1], n) && number(w[2], m) && n > 0) {
        simulator_.sendSplit(unescape(restAfter(line, 3)), static_cast<std::size_t>(n),
                             std::chrono::milliseconds(m));
    } else if (verb == "garbage" && argc >= 1 && number(w[1], n) && (argc < 2 || number(w[2], m))) {
        // Without a seed the value is 1 each time, not a random one.
        simulator_.sendGarbage(static_cast<std::size_t>(n),
                               argc >= 2 ? static_cast<std::uint32_t>(m) : 1);
    } else if (verb == "overlong" && argc == 1 && number(w[1], n)) {
        simulator_.sendOverlong(static_cast<std::size_t>(n));
    } else if (verb == "silent" && argc == 1 && onOff(w[1], flag)) {
        simulator_.setSilent(flag);
    } else if (verb == "chatter" && argc == 1 && w[1] == "off") {
        simulator_.setChatter({});
    } else if (verb == "chatter" && argc >= 1 && number(w[1], n) && n > 0) {
        Chatter chatter;
        // The interval is stored before n is used again for the pause below.
        chatter.interval = std::chrono::milliseconds(n);
        std::size_t textFrom = 2;
        // Both words must be numbers to count as burst and pause. "chatter 100 500 2000 HELLO"
        // takes its text from the fifth word on, while in "chatter 100 5 HELLO" the text is "5
        // HELLO".
        if (argc >= 3 && number(w[2], m) && number(w[3], n)) {
            chatter.burst = std::chrono::milliseconds(m);
            chatter.pause = std::chrono::milliseconds(n);
            textFrom = 4;
        }
        chatter.line = unescape(restAfter(line, textFrom));
        simulator_.setChatter(chatter);
    } else if (verb == "delay" && argc == 1 && number(w[1], n)) {
        simulator_.setAnswerDelay(std::chrono::milliseconds(n));
    } else if (verb == "pacing" && argc == 1 && onOff(w[1], flag)) {
        simulator_.setPacing(flag);
    } else if (verb == "splitanswers" && argc == 2 && number(w[1], n) && number(w[2], m)) {
        simulator_.setSplitAnswers(static_cast<std::size_t>(n), std::chrono::milliseconds(m));
    } else if (verb == "firmware" && argc >= 1) {
        const auto text = toWire(restAfter(line, 2));
        if (!text)
            return fail(notOnWire(restAfter(line, 2)));
        simulator_.setFirmware(w[1], *text);
    } else if (verb == "suffix") {
        // "suffix" alone sets an empty suffix.
        simulator_.setConferenceSuffix(argc >= 1 ? w[1] : "");
    } else if (verb == "unplug") {
        if (!simulator_.unplug())
            return fail("the tty is not plugged in");
        print_("tty hung up");
    } else if (verb == "plug") {
        std::string error;
        if (!simulator_.plugIn(&error))
            return fail("cannot plug in: " + error);
        print_("telephone on " + simulator_.slavePath());
    } else if (verb == "calls") {
        for (const PhoneCall& call : simulator_.calls())
            print_("call " + std::to_string(call.reference) + " " + phoneCallStateName(call.state) +
                   (call.incoming ? " from " : " to ") + call.number +
                   (call.name.empty() ? "" : " (" + call.name + ")"));
        const PhoneConference conference = simulator_.conference();
        if (conference.active)
            print_("conference on " + std::to_string(conference.reference) +
                   (conference.held ? " held, " : ", ") +
                   std::to_string(conference.members.size()) + " members");
        print_(std::string("status reports ") + (simulator_.statusOn() ? "on" : "off"));
    } else if (verb == "log") {
        for (const ReceivedCommand& command : simulator_.commands())
            print_(describeCommand(command));
    } else if (verb == "wait" && argc == 1 && number(w[1], n)) {
        // An interrupted wait counts as a failure, so a script run with stopOnFailure ends here.
        if (!pause(std::chrono::milliseconds(n)))
            return fail("interrupted");
    } else if (verb == "expect" && argc >= 1 && (argc < 2 || number(w[2], n))) {
        // n holds the time only when a second argument was parsed; otherwise it is still 0 and the
        // default applies. The pattern is the single word w[1], so it cannot contain blanks.
        const auto timeout = std::chrono::milliseconds(argc >= 2 ? n : 5000);
        if (!simulator_.waitForCommand(w[1], timeout))
            return fail("expected " + w[1] + " within " + std::to_string(timeout.count()) +
                        " ms from the PC (log shows what it sent)");
    } else {
        // Tells a misspelt verb from wrong arguments: "ring" alone prints "usage: ring <number>
        // [name] (incoming call)".
        const std::string usage = helpLineOf(verb);
        if (usage.empty())
            return fail("unknown command " + verb + " (help lists the commands)");
        return fail("usage: " + usage);
    }
    return Result::Ok;
}

}  // namespace zk2::sim
