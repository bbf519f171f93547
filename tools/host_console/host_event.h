// One thing the host console saw: a TAPI message from the provider, the
// completion of an asynchronous request, a line on the serial wire, or the
// reply to a console command. An event is a message name and an ordered list
// of key=value fields, so that it prints as one readable line or one JSON
// object, and a scenario can match it on any subset of its fields.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct HostEvent {
    using Clock = std::chrono::system_clock;

    // How a field's value is written in JSON: a string, a number, or
    // true/false (which reads "yes"/"no" in the text form).
    enum class Kind {
        Text,
        Number,
        Flag
    };
    struct Field {
        std::string first;   // the key
        std::string second;  // the value as the text form shows it
        Kind kind = Kind::Text;
    };

    Clock::time_point at;  // when it happened; unset: when it is added to the log
    std::string time;      // "HH:MM:SS.mmm" of `at`, filled in by the log
    std::string message;   // "LINE_CALLSTATE", "COMPLETION", "REPLY", ...
    std::vector<Field> fields;

    // Texts are kept in UTF-8: bytes that are not UTF-8 are read as
    // Windows-1252, the stand-in's ANSI code page.
    HostEvent& set(const std::string& key, const std::string& value);
    HostEvent& setNumber(const std::string& key, long long value);
    HostEvent& setFlag(const std::string& key, bool value);
    // The field's value, or "" when the event has no such field.
    std::string get(const std::string& key) const;
    bool has(const std::string& key) const;

    // "12:00:01.234 LINE_CALLSTATE line=0 call=1 state=OFFERING"; values
    // with spaces are quoted.
    std::string toText() const;
    // {"time":"2024-05-02T12:00:01.234+02:00","msg":"LINE_CALLSTATE","line":0,...}
    std::string toJson() const;
    // Reads what toJson wrote (a flat object of strings, integers and
    // booleans); false for anything else.
    static bool fromJson(const std::string& line, HostEvent& out);
};

// A wall-clock time as "HH:MM:SS.mmm" (now when none is given).
std::string hostTimestamp();
std::string hostTimestamp(HostEvent::Clock::time_point at);
// The same in RFC 3339, with the date, milliseconds and the zone's offset
// ("2024-05-02T10:12:17.827+02:00"): the JSON form.
std::string hostTimestampRfc3339(HostEvent::Clock::time_point at);

// A pattern over events: a message name and the fields that must match
// ("LINE_CALLSTATE call=1 state=OFFERING"). A value may end in '*' to match
// any value that begins with the text before it.
struct EventPattern {
    std::string message;
    std::vector<HostEvent::Field> fields;

    bool matches(const HostEvent& event) const;
    std::string toText() const;
    // Parses "MSG key=value key=\"quoted value\" ..."; false on a syntax error.
    static bool parse(const std::vector<std::string>& words, EventPattern& out);
};

// Splits a command line into words; double quotes group words ("Meier Lutz").
std::vector<std::string> splitWords(const std::string& line);
