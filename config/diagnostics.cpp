#include "config/diagnostics.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

constexpr std::chrono::seconds kRepeatAfter{60};

struct DiagnosticState {
    std::mutex mutex;
    DiagnosticRecorder recorder;
    std::function<std::chrono::steady_clock::time_point()> clock;
    // When each problem was last reported at each place.
    std::map<std::pair<DiagnosticEvent, std::string>, std::chrono::steady_clock::time_point>
        lastReported;
};

DiagnosticState& state()
{
    static DiagnosticState s;
    return s;
}

}  // namespace

DiagnosticCategory categoryOf(DiagnosticEvent event)
{
    const auto id = static_cast<std::uint16_t>(event);
    if (id < 200)
        return DiagnosticCategory::Configuration;
    if (id < 300)
        return DiagnosticCategory::SerialPort;
    return DiagnosticCategory::Telephone;
}

DiagnosticSeverity severityOf(DiagnosticEvent event)
{
    return event == DiagnosticEvent::ConnectionRestored ? DiagnosticSeverity::Information
                                                        : DiagnosticSeverity::Error;
}

void reportDiagnostic(DiagnosticEvent event, const std::string& where, const std::string& text)
{
    try {
        DiagnosticRecorder recorder;
        {
            DiagnosticState& s = state();
            std::lock_guard<std::mutex> lock(s.mutex);
            const auto now = s.clock ? s.clock() : std::chrono::steady_clock::now();
            const auto key = std::make_pair(event, where);
            const auto last = s.lastReported.find(key);
            if (last != s.lastReported.end() && now - last->second < kRepeatAfter)
                return;
            s.lastReported[key] = now;
            recorder = s.recorder;
        }
        // Written outside the lock: the system log may take its time.
        const Diagnostic diagnostic{event, where, text};
        if (recorder)
            recorder(diagnostic);
        else
            writeSystemLog(diagnostic);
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

void reportRequestUnanswered(const std::string& lineName, const std::string& port,
                             const std::string& function, int seconds)
{
    reportDiagnostic(DiagnosticEvent::TelephoneSilent, lineName + " (" + port + ")",
                     lineName + " (" + port + "): the telephone did not answer " + function +
                         " within " + std::to_string(seconds) + " s");
}

void reportLateAnswerReleased(const std::string& lineName, const std::string& port, int reference)
{
    reportDiagnostic(DiagnosticEvent::TelephoneSilent, lineName + " (" + port + ") late",
                     lineName + " (" + port + "): the telephone named call reference " +
                         std::to_string(reference) +
                         " after lineMakeCall had failed; the call was released");
}
