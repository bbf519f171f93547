#pragma once
// ScriptRunner: the simulator's command language, typed by a person or
// read from a script file. One command per line:
//
//   ring <number> [name]      incoming call              "CAL<r>OAD..$OPN.."
//   answer [ref]              pick up at the telephone   "SPS<r>OAD.."
//   dial <digits>             dial at the telephone      "USE<r>", "INF<r>DAD.."
//   hangup <ref> [cause|-]    release a call             "REL<r>CAU<c>"
//   disconnect <ref> [cause]  far end gone               "DIS<r>CAU<c>"
//   remote <ref> answer|busy|reject|congestion           far end of a dialled call
//   party <number> answer|busy|reject|congestion|noanswer [name]
//   raw <text>                send text and CR LF (escapes \r \n \0 \xNN \\)
//   bytes <text>              send exactly these bytes (same escapes)
//   split <size> <gap-ms> <text>   send text and CR LF in pieces
//   garbage <count> [seed]    random bytes without CR/LF
//   overlong <length>         one line of <length> letters
//   silent on|off             ignore every command
//   chatter <ms> [<burst-ms> <pause-ms>] [line]   talk of its own accord
//                             every <ms>: "SPE<r>" for each call, or the line;
//                             in bursts with pauses; "chatter off" ends it
//   delay <ms>                answer delay
//   pacing on|off             pace at the line speed
//   splitanswers <size> <gap-ms>  write every answer in pieces (0: whole)
//   firmware <version> [text] identification answered to ATI0
//   suffix <c>                conference suffix
//   unplug | plug             hang the tty up / plug it in again
//   calls | log | help        log: each command with the silence before it
//   wait <ms>                 pause
//   expect <command> [ms]     wait for the next such command (a trailing *
//                             matches any rest; default 5000 ms)
//   quit
//
// Empty lines and lines starting with '#' are skipped.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <string>

namespace zk2::sim {

class PhoneSimulator;

class ScriptRunner {
public:
    enum class Result {
        Ok,
        Failed,
        Quit
    };

    using Printer = std::function<void(const std::string&)>;

    ScriptRunner(PhoneSimulator& simulator, Printer print)
        : simulator_(simulator),
          print_(std::move(print))
    {
    }

    // Runs one command line. Failed: the command was unknown, its
    // arguments wrong, the action did not fit the calls, or an expect
    // timed out; a message has been printed.
    Result execute(const std::string& line);

    // Runs every line; a script stops at its first failure.
    Result runScript(std::istream& in, bool stopOnFailure);

    // Ends a running `wait` early (from another thread).
    void interrupt();

    static std::string help();
    // A text typed in UTF-8 as the telephone sends it (Windows-1252); none
    // when it holds a character that code page lacks.
    static std::optional<std::string> toWire(const std::string& text);
    static std::string notOnWire(const std::string& text);
    static std::string unescape(const std::string& text);

private:
    Result fail(const std::string& message);
    bool pause(std::chrono::milliseconds time);

    PhoneSimulator& simulator_;
    Printer print_;
    std::mutex mutex_;
    std::condition_variable interrupted_;
    bool interrupt_ = false;
};

}  // namespace zk2::sim
