#include "tools/host_console/console.h"

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "tools/host_console/tapi_names.h"

#include "ui/config_dialog_commands.h"

namespace {

bool parseNumber(const std::string& text, unsigned long& value)
{
    if (text.empty() || text[0] == '-') {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 10);
    return errno == 0 && end != nullptr && *end == '\0';
}

bool parseInt(const std::string& text, int& value)
{
    unsigned long v = 0;
    if (!parseNumber(text, v) || v > 1000000) {
        return false;
    }
    value = static_cast<int>(v);
    return true;
}

bool parseLine(const std::string& text, DWORD& line)
{
    unsigned long v = 0;
    if (!parseNumber(text, v)) {
        return false;
    }
    line = static_cast<DWORD>(v);
    return true;
}

// The longest a command may wait ("sleep", "within="), in ms: beyond it a
// wait is a typing error, and far beyond it the clock's arithmetic would
// overflow.
constexpr unsigned long kLongestWaitMs = 600000;

// "within=<ms>" bounds how long an expectation waits.
constexpr char kWithin[] = "within=";

bool isWithin(const std::string& word)
{
    return word.rfind(kWithin, 0) == 0;
}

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
std::string joinFrom(const std::vector<std::string>& words, std::size_t from)
{
    std::string out;
    for (std::size_t i = from; i < words.size(); ++i) {
        out += (i == from ? "" : " ") + words[i];
    }
    return out;
}

}  // namespace

Console::Console(TapiHost& host, EventLog& log, PhoneSide* phone)
    : host_(host),
      log_(log),
      phone_(phone)
{
    addCommands();
}

Console::~Console() = default;

bool Console::reply(LONG result, HostEvent& event)
{
    event.set("result", tapi_names::resultName(result));
    return result >= 0;
}

void Console::addCommands()
{
    // Each kind of command below reads its numbers the same way; the
    // command table names which host operation a command runs.
    // "<name> <line>": an operation on a line.
    auto onLine = [this](const char* usage, LONG (TapiHost::*op)(DWORD)) {
        return Command{usage, 1, [this, op](const Words& w, HostEvent& e) {
                           DWORD line = 0;
                           if (!parseLine(w[0], line)) {
                               return false;
                           }
                           e.set("line", w[0]);
                           return reply((host_.*op)(line), e);
                       }};
    };
    // Commands on one existing call: "<name> <call>".
    auto onCall = [this](const char* usage, LONG (TapiHost::*op)(int)) {
        return Command{usage, 1, [this, op](const Words& w, HostEvent& e) {
                           int call = 0;
                           if (!parseInt(w[0], call)) {
                               e.set("error", "bad call number");
                               return false;
                           }
                           return reply((host_.*op)(call), e);
                       }};
    };
    // "<name> <call> <number or digits ...>".
    auto onCallWithText = [this](const char* usage, LONG (TapiHost::*op)(int, const std::string&)) {
        return Command{usage, 2, [this, op](const Words& w, HostEvent& e) {
                           int call = 0;
                           if (!parseInt(w[0], call)) {
                               return false;
                           }
                           return reply((host_.*op)(call, joinFrom(w, 1)), e);
                       }};
    };
    // "<name> <call> <call>".
    auto onTwoCalls = [this](const char* usage, LONG (TapiHost::*op)(int, int)) {
        return Command{usage, 2, [this, op](const Words& w, HostEvent& e) {
                           int first = 0;
                           int second = 0;
                           if (!parseInt(w[0], first) || !parseInt(w[1], second)) {
                               return false;
                           }
                           return reply((host_.*op)(first, second), e);
                       }};
    };
    // "<name> <call>" that sets up a new call; the reply names it in call=.
    auto onCallMakingCall = [this](const char* usage, LONG (TapiHost::*op)(int, int&)) {
        return Command{usage, 1, [this, op](const Words& w, HostEvent& e) {
                           int call = 0;
                           int created = 0;
                           if (!parseInt(w[0], call)) {
                               return false;
                           }
                           const LONG result = (host_.*op)(call, created);
                           e.set("call", std::to_string(created));
                           return reply(result, e);
                       }};
    };
    // "<name> <call>" that queries the call; the answer is an event of its own.
    auto queryingCall = [this](const char* usage, LONG (TapiHost::*op)(int, HostEvent&)) {
        return Command{usage, 1, [this, op](const Words& w, HostEvent& e) {
                           int call = 0;
                           if (!parseInt(w[0], call)) {
                               return false;
                           }
                           HostEvent answer;
                           const LONG result = (host_.*op)(call, answer);
                           log_.add(answer);
                           return reply(result, e);
                       }};
    };

    commands_["help"] = {"help", 0, [this](const Words&, HostEvent& e) {
                             e.set("text", help());
                             return true;
                         }};
    commands_["lines"] = {"lines", 0, [this](const Words&, HostEvent& e) {
                              const DWORD count = host_.lineCount();
                              for (DWORD i = 0; i < count; ++i) {
                                  HostEvent line;
                                  if (host_.describeLine(i, line)) {
                                      log_.add(line);
                                  }
                              }
                              e.set("lines", std::to_string(count));
                              return true;
                          }};
    commands_["open"] = onLine("open <line>", &TapiHost::openLine);
    commands_["close"] = onLine("close <line>", &TapiHost::closeLine);
    commands_["call"] = {"call <line> [number]", 1, [this](const Words& w, HostEvent& e) {
                             DWORD line = 0;
                             if (!parseLine(w[0], line)) {
                                 return false;
                             }
                             int call = 0;
                             const LONG result = host_.makeCall(line, joinFrom(w, 1), call);
                             e.set("call", std::to_string(call));
                             return reply(result, e);
                         }};
    commands_["dial"] = onCallWithText("dial <call> <digits>", &TapiHost::dial);
    commands_["redirect"] = onCallWithText("redirect <call> <number>", &TapiHost::redirect);
    commands_["answer"] = onCall("answer <call>", &TapiHost::answer);
    commands_["accept"] = onCall("accept <call>", &TapiHost::accept);
    commands_["drop"] = onCall("drop <call>", &TapiHost::drop);
    commands_["hold"] = onCall("hold <call>", &TapiHost::hold);
    commands_["unhold"] = onCall("unhold <call>", &TapiHost::unhold);
    commands_["closecall"] = onCall("closecall <call>", &TapiHost::closeCall);
    commands_["swap"] = onTwoCalls("swap <active call> <held call>", &TapiHost::swapHold);
    commands_["transfer"] = onCallMakingCall("transfer <call>   (set up a consultation call)",
                                             &TapiHost::setupTransfer);
    commands_["complete"] = {
        "complete <call> <consult call> [conference]", 2, [this](const Words& w, HostEvent& e) {
            int call = 0;
            int consult = 0;
            if (!parseInt(w[0], call) || !parseInt(w[1], consult)) {
                return false;
            }
            const bool conference = w.size() > 2 && w[2] == "conference";
            int conferenceCall = 0;
            const LONG result = host_.completeTransfer(call, consult, conference, conferenceCall);
            if (conference) {
                e.set("call", std::to_string(conferenceCall));
            }
            return reply(result, e);
        }};
    commands_["conference"] =
        onTwoCalls("conference <conference call> <consult call>", &TapiHost::addToConference);
    commands_["prepare"] =
        onCallMakingCall("prepare <conference call>   (consultation call for the conference)",
                         &TapiHost::prepareAddToConference);
    commands_["info"] = queryingCall("info <call>", &TapiHost::callInfo);
    commands_["status"] = queryingCall("status <call>", &TapiHost::callStatus);
    commands_["calls"] = {"calls", 0, [this](const Words&, HostEvent& e) {
                              int open = 0;
                              for (const TapiHost::Call& call : host_.calls()) {
                                  if (call.closed) {
                                      continue;
                                  }
                                  ++open;
                                  HostEvent c;
                                  c.message = "CALL";
                                  c.set("call", std::to_string(call.id))
                                      .set("line", std::to_string(call.lineIndex))
                                      .set("state",
                                           tapi_names::valueName("LINECALLSTATE_", call.state));
                                  log_.add(c);
                              }
                              e.set("calls", std::to_string(open));
                              return true;
                          }};
    commands_["expect"] = {"expect <MESSAGE> [key=value ...] [within=ms]", 1,
                           [this](const Words& w, HostEvent& e) { return expect(w, e); }};
    commands_["phone"] = {"phone <simulator command ...>   (phone help: the list)", 1,
                          [this](const Words& w, HostEvent& e) {
                              if (phone_ == nullptr) {
                                  e.set("error", "no telephone simulator in this console");
                                  return false;
                              }
                              std::string text;
                              const bool ok = phone_->command(w, text);
                              e.set("text", text);
                              return ok;
                          }};
    commands_["expect-phone"] = {
        "expect-phone <command from the PC, '*' ends a prefix> [within=ms]", 1,
        [this](const Words& w, HostEvent& e) {
            if (phone_ == nullptr) {
                e.set("error", "no telephone simulator in this console");
                return false;
            }
            std::chrono::milliseconds within = defaultWait_;
            if (w.size() > 1 && isWithin(w[1]) && !parseWithin(w[1], within)) {
                return false;
            }
            e.set("pattern", w[0]);
            return phone_->waitForCommand(w[0], within);
        }};
    commands_["sleep"] = {"sleep <ms>", 1, [](const Words& w, HostEvent&) {
                              unsigned long ms = 0;
                              if (!parseNumber(w[0], ms) || ms > kLongestWaitMs) {
                                  return false;
                              }
                              std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                              return true;
                          }};
    commands_["echo"] = {"echo <text>", 0, [](const Words& w, HostEvent& e) {
                             e.set("text", joinFrom(w, 0));
                             return true;
                         }};
    // The configuration dialog's editing, as commands (Linux has no dialog
    // window). Changes reach the provider at its next initialisation.
    commands_["config"] = {"config list|select|add|remove|rename|set|test|save ...   (config help)",
                           1, [this](const Words& w, HostEvent& e) {
                               if (!config_) {
                                   config_ = std::make_unique<ConfigDialogCommands>(
                                       providerModuleInstance());
                               }
                               if (!config_->isOpen()) {
                                   e.set("error", "the configuration key cannot be opened");
                                   return false;
                               }
                               std::string text = config_->run(joinFrom(w, 0));
                               while (!text.empty() && text.back() == '\n') {
                                   text.pop_back();
                               }
                               e.set("text", text);
                               return true;
                           }};
    commands_["reinit"] = {
        "reinit   (initialise the provider again: it reads the configuration anew)", 0,
        [this](const Words&, HostEvent& e) {
            if (host_.anyLineOpen()) {
                e.set("error", "close the lines first");
                return false;
            }
            config_.reset();
            return reply(host_.start(host_.deviceIDBase()), e);
        }};
    commands_["try"] = {"try <command>   (go on even when it fails; check it with expect REPLY)", 1,
                        [](const Words&, HostEvent&) { return true; }};
    commands_["quit"] = {"quit", 0, [this](const Words&, HostEvent&) {
                             quit_ = true;
                             return true;
                         }};
}

bool Console::expect(const Words& words, HostEvent& event)
{
    std::chrono::milliseconds within = defaultWait_;
    Words patternWords;
    for (const std::string& word : words) {
        if (isWithin(word)) {
            if (!parseWithin(word, within)) {
                event.set("error", "bad within=");
                return false;
            }
        } else {
            patternWords.push_back(word);
        }
    }
    EventPattern pattern;
    if (!EventPattern::parse(patternWords, pattern)) {
        event.set("error", "expected MESSAGE key=value ...");
        return false;
    }
    event.set("pattern", pattern.toText());
    HostEvent found;
    if (!log_.waitFor(pattern, within, &found)) {
        event.set("error", "not seen within " + std::to_string(within.count()) + " ms");
        return false;
    }
    return true;
}

bool Console::execute(const std::string& line)
{
    Words words = splitWords(line);
    if (words.empty() || words[0][0] == '#') {
        return true;
    }
    // "try <command>": the command's outcome is recorded but does not fail
    // the script, so that a scenario can check a refusal with expect REPLY.
    if (words[0] == "try" && words.size() > 1) {
        execute(line.substr(line.find("try") + 3));
        return true;
    }
    const std::string name = words[0];
    words.erase(words.begin());
    HostEvent event;
    event.message = "REPLY";
    event.set("command", name);
    auto it = commands_.find(name);
    bool ok = false;
    if (it == commands_.end()) {
        event.set("error", "unknown command (try help)");
    } else if (words.size() < it->second.minArgs) {
        event.set("error", std::string("usage: ") + it->second.usage);
    } else {
        ok = it->second.run(words, event);
        if (!ok && !event.has("error") && !event.has("result")) {
            event.set("error", std::string("usage: ") + it->second.usage);
        }
    }
    event.set("ok", ok ? "yes" : "no");
    log_.add(event);
    return ok;
}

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
        if (quit_) {
            break;
        }
    }
    return true;
}

std::string Console::help() const
{
    std::string out = "commands:";
    for (const auto& entry : commands_) {
        out += "\n  ";
        out += entry.second.usage;
    }
    if (phone_ != nullptr) {
        out += "\n" + phone_->help();
    }
    return out;
}
