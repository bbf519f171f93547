/*
 * Translates console events into Mermaid arrows one at a time and keeps them as finished text
 * lines. A REQUEST is held back until its RETURN, because the result belongs on the same arrow;
 * arrows that arrive in between are parked and follow it. flushPending() ends that state, and also
 * runs when a new request comes before the old one returned. markdown() can be called in the
 * middle of a request, since it renders the held arrow without releasing it.
 */
#include "tools/host_console/sequence_diagram.h"

#include <fstream>

namespace {

// Mermaid reads ';' and '#' in a message as syntax; it writes them as
// entity codes.
std::string escaped(const std::string& text)
{
    // One pass over the input, so the '#' and ';' of an inserted code are not escaped again: "a;b"
    // becomes "a#59;b". A second run would turn "#59;" into "#35;59#59;", so a line must be
    // escaped only once.
    std::string out;
    for (char c : text) {
        if (c == ';') {
            out += "#59;";
        } else if (c == '#') {
            out += "#35;";
        } else {
            out += c;
        }
    }
    return out;
}

// "key=value ..." of the event's fields, leaving out those named in skip.
std::string fieldText(const HostEvent& event, std::initializer_list<const char*> skip)
{
    // Keeps the event's own order: step=init result=0 lines=2, without step and result, gives
    // "lines=2".
    std::string out;
    for (const auto& field : event.fields) {
        bool skipped = false;
        for (const char* key : skip) {
            skipped = skipped || field.first == key;
        }
        if (!skipped) {
            out += (out.empty() ? "" : " ") + field.first + "=" + field.second;
        }
    }
    return out;
}

// The named fields only, in the order given, where the event has them.
std::string someFields(const HostEvent& event, std::initializer_list<const char*> keys)
{
    std::string out;
    for (const char* key : keys) {
        if (event.has(key)) {
            out += (out.empty() ? "" : " ") + std::string(key) + "=" + event.get(key);
        }
    }
    return out;
}

const char* providerFunction(const std::string& step)
{
    if (step == "negotiate") {
        return "TSPI_lineNegotiateTSPIVersion";
    }
    if (step == "enumerate") {
        return "TSPI_providerEnumDevices";
    }
    // Any step other than the two above is shown as the init call.
    return "TSPI_providerInit";
}

}  // namespace

// Escapes here, so both lists hold finished lines; pendingArrow_ stays raw because its result may
// still be appended.
void SequenceDiagram::arrow(const std::string& line)
{
    (pendingFunction_.empty() ? lines_ : meanwhile_).push_back("    " + escaped(line));
}

void SequenceDiagram::flushPending()
{
    // With no request held, all of this changes nothing. Otherwise the request goes first, then
    // what was parked behind it.
    if (!pendingArrow_.empty()) {
        lines_.push_back("    " + escaped(pendingArrow_));
    }
    lines_.insert(lines_.end(), meanwhile_.begin(), meanwhile_.end());
    pendingFunction_.clear();
    pendingArrow_.clear();
    meanwhile_.clear();
}

void SequenceDiagram::add(const HostEvent& event)
{
    const std::string& message = event.message;
    if (message == "REQUEST") {
        flushPending();
        pendingFunction_ = event.get("function");
        pendingArrow_ = "App->>TSP: TSPI_" + pendingFunction_ + "(" + event.get("args") + ")";
    } else if (message == "RETURN") {
        // A RETURN for a different function adds no result, but still releases the held arrow.
        if (event.get("function") == pendingFunction_) {
            pendingArrow_ += event.has("request") ? " = request " + event.get("request")
                                                  : " = " + event.get("result");
        }
        flushPending();
    } else if (message == "PROVIDER") {
        arrow(std::string("App->>TSP: ") + providerFunction(event.get("step")) + " = " +
              event.get("result") + " " + fieldText(event, {"step", "result"}));
    } else if (message == "COMPLETION") {
        arrow("TSP-->>App: ASYNC_COMPLETION request " + event.get("request") + " (" +
              event.get("function") + ") = " + event.get("result"));
    } else if (message.rfind("LINE_", 0) == 0) {
        // Only names with the underscore come here; the plain LINE event has its own branch below.
        arrow("TSP->>App: " + message + " " + fieldText(event, {"line", "media"}));
    } else if (message == "CALLINFO") {
        arrow("TSP-->>App: LINECALLINFO " +
              someFields(event, {"call", "caller", "callername", "called", "calledname",
                                 "connected", "connectedname", "redirection", "redirecting"}));
    } else if (message == "CALLSTATUS") {
        arrow("TSP-->>App: LINECALLSTATUS " + someFields(event, {"call", "state", "mode"}));
    } else if (message == "LINE") {
        arrow("TSP-->>App: LINEDEVCAPS " + someFields(event, {"line", "name", "address"}));
    } else if (message == "SERIAL") {
        // Any direction but to_phone is drawn as coming from the telephone.
        arrow(event.get("direction") == "to_phone" ? "TSP->>Phone: " + event.get("text")
                                                   : "Phone->>TSP: " + event.get("text"));
    } else if (message == "REPLY" && event.get("command") == "phone" && event.has("action") &&
               event.get("action") != "help") {
        arrow("Note over Phone: " + event.get("action"));
    } else if (message == "REPLY" && event.get("command") == "echo") {
        arrow("Note over App,Phone: " + event.get("text"));
    }
}

std::string SequenceDiagram::markdown() const
{
    std::string out = "```mermaid\nsequenceDiagram\n"
                      "    participant App as TAPI application\n"
                      "    participant TSP as provider\n"
                      "    participant Phone as telephone\n";
    for (const std::string& line : lines_) {
        out += line + "\n";
    }
    // Same order as flushPending(), but the state stays as it is, so a later RETURN can still
    // complete the arrow.
    if (!pendingArrow_.empty()) {
        out += "    " + escaped(pendingArrow_) + "\n";
    }
    for (const std::string& line : meanwhile_) {
        out += line + "\n";
    }
    return out + "```\n";
}

bool SequenceDiagram::write(const std::string& path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << markdown();
    // Flushing before the check brings out errors of buffered writes; a file that could not be
    // opened gives false here too.
    return static_cast<bool>(out.flush());
}
