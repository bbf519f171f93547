// The run as a Mermaid sequence diagram: the TAPI application (the console
// standing in for the telephony service and its applications), the
// provider and the telephone, with every TSPI request and what it returned,
// every message and completion the provider sent, and every line on the
// serial wire, in the order they happened. It listens to the event log and
// writes the Markdown file when it is finished.
#pragma once

#include <string>
#include <vector>

#include "tools/host_console/host_event.h"

class SequenceDiagram {
public:
    // Takes the next event (in the order they happened).
    void add(const HostEvent& event);

    // The diagram so far, as a Markdown block ```mermaid ... ```.
    std::string markdown() const;

    // Writes markdown() to path; false when it cannot.
    bool write(const std::string& path) const;

private:
    void arrow(const std::string& line);
    void flushPending();

    std::vector<std::string> lines_;
    // A request under way: its arrow waits for what it returned, and what
    // happened meanwhile (the telephone's answers to lineOpen) follows it.
    std::string pendingFunction_;
    std::string pendingArrow_;
    std::vector<std::string> meanwhile_;
};
