#include "config/diagnostics.h"

#include "zk2_version.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace {

constexpr std::chrono::seconds kRepeatAfter{60};

struct DiagnosticState {
    std::mutex mutex;
    DiagnosticRecorder recorder;
    std::function<std::chrono::steady_clock::time_point()> clock;
    // The state last reported at each place, and when: keyed by the state
    // pair the event belongs to (see pairOf) and the place.
    struct Reported {
        DiagnosticEvent event;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::pair<DiagnosticEvent, std::string>, Reported> lastReported;
};

// The pair of states an event belongs to, named by its first: the
// connection is lost or restored; every other event is a state of its own.
DiagnosticEvent pairOf(DiagnosticEvent event)
{
    return event == DiagnosticEvent::ConnectionRestored ? DiagnosticEvent::ConnectionLost : event;
}

DiagnosticState& state()
{
    static DiagnosticState s;
    return s;
}

void deliver(const DiagnosticRecorder& recorder, const Diagnostic& diagnostic)
{
    if (recorder)
        recorder(diagnostic);
    else
        writeSystemLog(diagnostic);
}

}  // namespace

DiagnosticCategory categoryOf(DiagnosticEvent event)
{
    const auto id = static_cast<std::uint16_t>(event);
    if (id < 200)
        return DiagnosticCategory::Configuration;
    if (id < 300)
        return DiagnosticCategory::SerialPort;
    if (id < 400)
        return DiagnosticCategory::Telephone;
    return DiagnosticCategory::Provider;
}

DiagnosticSeverity severityOf(DiagnosticEvent event)
{
    switch (event) {
    case DiagnosticEvent::ConnectionRestored:
    case DiagnosticEvent::ProviderStarted:
    case DiagnosticEvent::ConfigurationDeferred:
        return DiagnosticSeverity::Information;
    case DiagnosticEvent::RequestUnanswered:
    case DiagnosticEvent::LineSettingUnusual:
        return DiagnosticSeverity::Warning;
    default:
        return DiagnosticSeverity::Error;
    }
}

void reportDiagnostic(DiagnosticEvent event, const std::string& where, const std::string& text)
{
    try {
        DiagnosticRecorder recorder;
        {
            DiagnosticState& s = state();
            std::lock_guard<std::mutex> lock(s.mutex);
            const auto now = s.clock ? s.clock() : std::chrono::steady_clock::now();
            // Only a repeat of the same state is held back; a change of
            // state is always told, so that the last entry is the truth.
            const auto key = std::make_pair(pairOf(event), where);
            const auto last = s.lastReported.find(key);
            if (last != s.lastReported.end() && last->second.event == event &&
                now - last->second.at < kRepeatAfter)
                return;
            s.lastReported[key] = DiagnosticState::Reported{event, now};
            recorder = s.recorder;
        }
        // Written outside the lock: the system log may take its time.
        deliver(recorder, Diagnostic{event, where, text});
    } catch (...) {
        // Out of memory: the report is lost, nothing else is.
    }
}

void reportProviderStarted(const std::vector<std::string>& lines)
{
    try {
        std::string text = ZK2_PRODUCT_NAME " " ZK2_FILE_VERSION_TEXT " started with " +
                           std::to_string(lines.size()) + (lines.size() == 1 ? " line" : " lines");
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += (i == 0 ? ": " : ", ") + lines[i];
        text += '.';
        DiagnosticRecorder recorder;
        {
            DiagnosticState& s = state();
            std::lock_guard<std::mutex> lock(s.mutex);
            recorder = s.recorder;
        }
        deliver(recorder, Diagnostic{DiagnosticEvent::ProviderStarted, "provider", text});
    } catch (...) {
        // Out of memory: the report is lost, nothing else is.
    }
}

void reportPortOpenFailed(const std::string& port, const std::string& why)
{
    reportDiagnostic(DiagnosticEvent::PortOpenFailed, port,
                     port + " cannot be opened: " + why + ". The line stays closed.");
}

void reportTelephoneSilent(const std::string& port)
{
    reportDiagnostic(DiagnosticEvent::TelephoneSilent, port,
                     "The telephone on " + port +
                         " does not answer: no reply to the status check within 100 ms. Check "
                         "that it is switched on, the cable, and the line's baud rate and "
                         "format.");
}

void reportConnectionLost(const std::string& port, const std::string& why)
{
    reportDiagnostic(DiagnosticEvent::ConnectionLost, port,
                     "The connection to the telephone on " + port + " was lost: " + why + ".");
}

void reportConnectionRestored(const std::string& port)
{
    reportDiagnostic(DiagnosticEvent::ConnectionRestored, port,
                     "The connection to the telephone on " + port + " is restored.");
}

void reportRequestUnanswered(const std::string& lineName, const std::string& port,
                             const std::string& function, int seconds)
{
    const std::string line = lineName + " (" + port + ")";
    reportDiagnostic(DiagnosticEvent::RequestUnanswered, line,
                     line + ": the telephone did not answer " + function + " within " +
                         std::to_string(seconds) + " s");
}

void reportLateAnswerReleased(const std::string& lineName, const std::string& port, int reference)
{
    // A place of its own, so that it never holds back the first unanswered
    // request of the line, nor that one it.
    const std::string line = lineName + " (" + port + ")";
    reportDiagnostic(DiagnosticEvent::RequestUnanswered, line + " late",
                     line + ": the telephone named call reference " + std::to_string(reference) +
                         " after lineMakeCall had failed; the call was released");
}

void setDiagnosticRecorder(DiagnosticRecorder recorder)
{
    DiagnosticState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recorder = std::move(recorder);
    s.lastReported.clear();
}

void setDiagnosticClock(std::function<std::chrono::steady_clock::time_point()> clock)
{
    DiagnosticState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clock = std::move(clock);
}
