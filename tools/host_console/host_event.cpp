#include "tools/host_console/host_event.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

bool needsQuotes(const std::string& value)
{
    if (value.empty()) {
        return true;
    }
    for (char c : value) {
        if (c == ' ' || c == '"' || c == '=') {
            return true;
        }
    }
    return false;
}

void appendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Reads one JSON string starting at line[pos] == '"'; advances pos past it.
bool readJsonString(const std::string& line, std::size_t& pos, std::string& out)
{
    if (pos >= line.size() || line[pos] != '"') {
        return false;
    }
    ++pos;
    out.clear();
    while (pos < line.size()) {
        char c = line[pos++];
        if (c == '"') {
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size()) {
            return false;
        }
        char e = line[pos++];
        switch (e) {
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            if (pos + 4 > line.size()) {
                return false;
            }
            unsigned value = 0;
            if (std::sscanf(line.substr(pos, 4).c_str(), "%4x", &value) != 1) {
                return false;
            }
            out += static_cast<char>(value & 0xFF);
            pos += 4;
            break;
        }
        default:
            out += e;
        }
    }
    return false;
}

void skipSpaces(const std::string& line, std::size_t& pos)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
        ++pos;
    }
}

// The field named key, or null.
template <typename Fields>
auto findField(Fields& fields, const std::string& key) -> decltype(&fields.front())
{
    for (auto& field : fields) {
        if (field.first == key) {
            return &field;
        }
    }
    return nullptr;
}

void setAs(std::vector<HostEvent::Field>& fields, const std::string& key, const std::string& value,
           HostEvent::Kind kind)
{
    if (auto* field = findField(fields, key)) {
        field->second = value;
        field->kind = kind;
    } else {
        fields.push_back({key, value, kind});
    }
}

// Reads a JSON integer or true/false at line[pos]; the text form and kind
// of the value go to out.
bool readJsonScalar(const std::string& line, std::size_t& pos, HostEvent::Field& out)
{
    for (const char* word : {"true", "false"}) {
        const std::string text(word);
        if (line.compare(pos, text.size(), text) == 0) {
            pos += text.size();
            out.second = text == "true" ? "yes" : "no";
            out.kind = HostEvent::Kind::Flag;
            return true;
        }
    }
    const std::size_t start = pos;
    if (pos < line.size() && line[pos] == '-') {
        ++pos;
    }
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
        ++pos;
    }
    out.second = line.substr(start, pos - start);
    out.kind = HostEvent::Kind::Number;
    return !out.second.empty() && out.second != "-";
}

}  // namespace

HostEvent& HostEvent::set(const std::string& key, const std::string& value)
{
    setAs(fields, key, value, Kind::Text);
    return *this;
}

HostEvent& HostEvent::setNumber(const std::string& key, long long value)
{
    setAs(fields, key, std::to_string(value), Kind::Number);
    return *this;
}

HostEvent& HostEvent::setFlag(const std::string& key, bool value)
{
    setAs(fields, key, value ? "yes" : "no", Kind::Flag);
    return *this;
}

std::string HostEvent::get(const std::string& key) const
{
    const auto* field = findField(fields, key);
    return field != nullptr ? field->second : std::string();
}

bool HostEvent::has(const std::string& key) const
{
    return findField(fields, key) != nullptr;
}

std::string HostEvent::toText() const
{
    std::string out = time + " " + message;
    for (const auto& field : fields) {
        out += ' ';
        out += field.first;
        out += '=';
        if (needsQuotes(field.second)) {
            out += '"' + field.second + '"';
        } else {
            out += field.second;
        }
    }
    return out;
}

std::string HostEvent::toJson() const
{
    std::string out = "{\"time\":";
    appendJsonString(out, time);
    out += ",\"msg\":";
    appendJsonString(out, message);
    for (const auto& field : fields) {
        out += ',';
        appendJsonString(out, field.first);
        out += ':';
        switch (field.kind) {
        case Kind::Number:
            out += field.second;
            break;
        case Kind::Flag:
            out += field.second == "yes" ? "true" : "false";
            break;
        case Kind::Text:
            appendJsonString(out, field.second);
        }
    }
    out += '}';
    return out;
}

bool HostEvent::fromJson(const std::string& line, HostEvent& out)
{
    out = HostEvent();
    std::size_t pos = 0;
    skipSpaces(line, pos);
    if (pos >= line.size() || line[pos] != '{') {
        return false;
    }
    ++pos;
    skipSpaces(line, pos);
    if (pos < line.size() && line[pos] == '}') {
        return false;
    }
    while (pos < line.size()) {
        Field field;
        skipSpaces(line, pos);
        if (!readJsonString(line, pos, field.first)) {
            return false;
        }
        skipSpaces(line, pos);
        if (pos >= line.size() || line[pos] != ':') {
            return false;
        }
        ++pos;
        skipSpaces(line, pos);
        const bool text = pos < line.size() && line[pos] == '"';
        if (text ? !readJsonString(line, pos, field.second) : !readJsonScalar(line, pos, field)) {
            return false;
        }
        if (field.first == "time" && text) {
            out.time = field.second;
        } else if (field.first == "msg" && text) {
            out.message = field.second;
        } else {
            out.fields.push_back(field);
        }
        skipSpaces(line, pos);
        if (pos < line.size() && line[pos] == ',') {
            ++pos;
            continue;
        }
        if (pos < line.size() && line[pos] == '}') {
            return !out.message.empty();
        }
        return false;
    }
    return false;
}

std::string hostTimestamp()
{
    return hostTimestamp(HostEvent::Clock::now());
}

std::string hostTimestamp(HostEvent::Clock::time_point now)
{
    using namespace std::chrono;
    const std::time_t seconds = system_clock::to_time_t(now);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return buffer;
}

bool EventPattern::matches(const HostEvent& event) const
{
    if (event.message != message) {
        return false;
    }
    for (const auto& want : fields) {
        const auto* field = findField(event.fields, want.first);
        if (field == nullptr) {
            return false;
        }
        const std::string& have = field->second;
        const std::string& value = want.second;
        if (!value.empty() && value.back() == '*') {
            if (have.compare(0, value.size() - 1, value, 0, value.size() - 1) != 0) {
                return false;
            }
        } else if (have != value) {
            return false;
        }
    }
    return true;
}

std::string EventPattern::toText() const
{
    std::string out = message;
    for (const auto& field : fields) {
        out += ' ' + field.first + '=' + field.second;
    }
    return out;
}

bool EventPattern::parse(const std::vector<std::string>& words, EventPattern& out)
{
    out = EventPattern();
    if (words.empty()) {
        return false;
    }
    out.message = words[0];
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t eq = words[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            return false;
        }
        out.fields.push_back({words[i].substr(0, eq), words[i].substr(eq + 1)});
    }
    return true;
}

std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string current;
    bool inWord = false;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inWord) {
                words.push_back(current);
                current.clear();
                inWord = false;
            }
            continue;
        }
        current += c;
        inWord = true;
    }
    if (inWord) {
        words.push_back(current);
    }
    return words;
}
