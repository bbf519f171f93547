// Problems the provider meets, told to whoever looks after the machine: what
// failed, where and why, in the user's terms ("Line2: port 'COM0' is not a
// COM port: ..."). On Windows they go to the Application event log (source
// "ZervalisK2", the message table in the library's resources); on Linux to
// syslog (LOG_USER, ident "ZervalisK2"; the journal shows them), and to
// standard error as well when that is a terminal.
//
// This is information beside the TAPI results, which stay what they are.
// A repeat of the same state at the same place is reported at most once a
// minute, so that a flapping cable cannot flood the log; a change of state
// is always reported (the connection lost after it was restored), so that
// the last entry for a place tells how things stand. Texts are UTF-8.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The event IDs of the event log; the README lists them.
enum class DiagnosticEvent : std::uint16_t {
    LineValueMissing = 100,    // "Line3 is missing but NumLines is 4"
    LineValueTooLong = 101,    // a line value over 256 bytes
    LineValueNotText = 102,    // a line value of another type than text
    LinePortUnusable = 103,    // a port field that is no COM port (COM1 ... COM255)
    LineSettingUnusual = 104,  // a baud rate or format the dialog does not offer (warning)
    ConfigurationDeferred =
        105,                // a saved change that applies at the next initialisation (information)
    PortOpenFailed = 200,   // the port is missing, in use, refused ...
    TelephoneSilent = 300,  // the telephone does not answer when the line opens
    ConnectionLost = 301,   // the telephone's connection was lost
    ConnectionRestored = 302,  // ... and is back (information)
    RequestUnanswered = 303,   // a request the telephone did not answer in time (warning)
    ProviderStarted = 400,     // the provider started: its version and lines (information)
};

// The event log's categories (IDs in the message table).
enum class DiagnosticCategory : std::uint16_t {
    Configuration = 1,
    SerialPort = 2,
    Telephone = 3,
    Provider = 4,
};

enum class DiagnosticSeverity {
    Error,
    Warning,
    Information,
};

struct Diagnostic {
    DiagnosticEvent event;
    std::string where;  // the line value ("Line2") or the port ("COM2")
    std::string text;   // the whole message, UTF-8
};

DiagnosticCategory categoryOf(DiagnosticEvent event);
DiagnosticSeverity severityOf(DiagnosticEvent event);

// Reports a problem at a place, unless the same state was reported for the
// same place less than a minute ago. Each event is a state of its own,
// except the connection's: ConnectionLost and ConnectionRestored are the two
// states of one pair, so a loss after a restoration (or a restoration after
// a loss) at the same place is always reported, and only a loss after a loss
// (or a restoration after a restoration) within a minute is not. Never
// blocks on the telephone and never throws.
void reportDiagnostic(DiagnosticEvent event, const std::string& where, const std::string& text);

// The reports the link makes, with their texts made here.
void reportPortOpenFailed(const std::string& port, const std::string& why);
void reportTelephoneSilent(const std::string& port);
void reportConnectionLost(const std::string& port, const std::string& why);
void reportConnectionRestored(const std::string& port);
// "Line0 (COM1): the telephone did not answer lineMakeCall within 10 s"
// (the request failed; the line stays open). At most once a minute per line.
void reportRequestUnanswered(const std::string& lineName, const std::string& port,
                             const std::string& function, int seconds);
// "Line0 (COM1): the telephone named call reference 3 after lineMakeCall had
// failed; the call was released" (the same event, a place of its own).
void reportLateAnswerReleased(const std::string& lineName, const std::string& port, int reference);
// "Zervalis K2i 1.1.305.0 started with 2 lines: Line0 "Desk" on COM1, Line1
// "Fax" on COM2": which build runs on a desk, and what it was told to
// serve. Each line is described by the caller. Every start is reported,
// however soon after the last one (a restarted telephony service).
void reportProviderStarted(const std::vector<std::string>& lines);

// For tests: while a recorder is set, reports go to it instead of the
// system log (an empty recorder restores the system log), and the rate
// limit starts afresh. The clock decides the rate limit (empty: the steady
// clock).
using DiagnosticRecorder = std::function<void(const Diagnostic&)>;
void setDiagnosticRecorder(DiagnosticRecorder recorder);
void setDiagnosticClock(std::function<std::chrono::steady_clock::time_point()> clock);

// The stand-in for the system log that a host of the provider can hook
// (Linux): when the program that loaded the provider exports a C function
// of this name and type, every report is handed to it as well, and
// standard error is left to that program (which shows the report itself).
extern "C" {
typedef void Zk2DiagnosticSink(unsigned id, const char* where, const char* text);
}
constexpr char kDiagnosticSinkName[] = "zk2_diagnostic_sink";

// Platform part: hands one report to the system log.
void writeSystemLog(const Diagnostic& diagnostic);
