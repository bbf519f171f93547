// One thing the host console saw: a TAPI message from the provider, the
// completion of an asynchronous request, or the reply to a console command.
// An event is a message name and an ordered list of key=value fields, so that
// it prints as one readable line or one JSON object, and a scenario can
// match it on any subset of its fields.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct HostEvent {
    std::string time;     // wall-clock time "HH:MM:SS.mmm" when it was seen
    std::string message;  // "LINE_CALLSTATE", "COMPLETION", "REPLY", ...
    std::vector<std::pair<std::string, std::string>> fields;

    HostEvent& set(const std::string& key, const std::string& value);
    // The field's value, or "" when the event has no such field.
    std::string get(const std::string& key) const;
    bool has(const std::string& key) const;

    // "12:00:01.234 LINE_CALLSTATE line=0 call=1 state=OFFERING"; values
    // with spaces are quoted.
    std::string toText() const;
    // {"time":"12:00:01.234","msg":"LINE_CALLSTATE","line":"0",...}
    std::string toJson() const;
    // Reads what toJson wrote (a flat object of string values); false for
    // anything else.
    static bool fromJson(const std::string& line, HostEvent& out);
};

// The current wall-clock time as "HH:MM:SS.mmm".
std::string hostTimestamp();

// A pattern over events: a message name and the fields that must match
// ("LINE_CALLSTATE call=1 state=OFFERING"). A value may end in '*' to match
// any value that begins with the text before it.
struct EventPattern {
    std::string message;
    std::vector<std::pair<std::string, std::string>> fields;

    bool matches(const HostEvent& event) const;
    std::string toText() const;
    // Parses "MSG key=value key=\"quoted value\" ..."; false on a syntax error.
    static bool parse(const std::vector<std::string>& words, EventPattern& out);
};

// Splits a command line into words; double quotes group words ("Meier Lutz").
std::vector<std::string> splitWords(const std::string& line);
