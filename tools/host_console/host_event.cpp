/*
 * Turns events into text lines and JSON, reads the JSON back, formats their times and matches them
 * against patterns. The setters store each value as text together with a kind; the kind matters
 * only to toJson, while toText and matching use the stored text. fromJson takes the flat objects
 * toJson writes and restores the time as text, leaving the instant `at` unset. For patterns,
 * splitWords cuts a line into words and removes the quotes, and EventPattern::parse splits those
 * words into keys and values.
 */
#include "tools/host_console/host_event.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "config/text_encoding.h"

namespace {

// The length of the UTF-8 sequence at text[i], or 0 when it is none.
std::size_t utf8Length(const std::string& text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    // The lead byte alone gives the length. 0xC0 and 0xC1 could only start overlong forms and 0xF5
    // upwards lies beyond U+10FFFF, so they give 0, as does a continuation byte (0x80 to 0xBF)
    // found in the lead position.
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xC2 && lead <= 0xDF ? 2
                               : lead >= 0xE0 && lead <= 0xEF ? 3
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                              : 0;
    // A sequence cut off by the end of the text counts as none; this check also keeps the reads
    // below inside the string.
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // No overlong forms, no surrogates, nothing beyond U+10FFFF.
    if ((lead == 0xE0 && byte(i + 1) < 0xA0) || (lead == 0xED && byte(i + 1) > 0x9F) ||
        (lead == 0xF0 && byte(i + 1) < 0x90) || (lead == 0xF4 && byte(i + 1) > 0x8F)) {
        return 0;
    }
    return length;
}

// Text in UTF-8: a byte that starts no UTF-8 character is read as the
// stand-in's ANSI code page (Windows-1252), where the provider's and the
// registry's texts come from.
std::string validUtf8(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(text, i);
        if (length != 0) {
            out.append(text, i, length);
            i += length;
        } else {
            // Only this one byte is converted, and reading resumes at the next. In "M", 0xFC,
            // "ller" the 0xFC starts no sequence and is converted alone, while text that is valid
            // already comes out unchanged.
            out += ansiToUtf8(std::string(1, text[i]));
            ++i;
        }
    }
    return out;
}

bool needsQuotes(const std::string& value)
{
    // An empty value prints as key="", which splitWords turns back into a word with nothing after
    // the '='.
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
    // The bytes must be unsigned: as signed chars, those from 0x80 up would be negative, pass the
    // test for control characters below and be escaped, which would break up UTF-8 sequences.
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
        // A backslash as the last character has nothing to escape, so the string is unfinished and
        // reading fails.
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
            // The quote and the backslash, which appendJsonString escapes, stand for themselves
            // here.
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
    // The first field with the key wins. The pointer leads into the vector, so it holds only until
    // fields are added or removed; a const vector yields a const pointer.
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
    // Setting a key again replaces its value and kind in place, so the field keeps its position in
    // the output and the setters create no duplicates.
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
            // Flags are kept as "yes" and "no", the words setFlag stores, so that toJson writes
            // them as true and false again.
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
    // At least one digit is needed. "-12," gives "-12" and leaves pos at the comma; for "1.5" only
    // "1" is read, and fromJson then fails at the point.
    return !out.second.empty() && out.second != "-";
}

}  // namespace

HostEvent& HostEvent::set(const std::string& key, const std::string& value)
{
    // Texts are converted on the way in, so the output functions and pattern matching can use the
    // stored value as it is.
    setAs(fields, key, validUtf8(value), Kind::Text);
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
    // Tells a missing field from an empty one, for both of which get() returns "".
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
    // An event read by fromJson has no instant, only its time text, so that text is written out
    // again unchanged.
    appendJsonString(out, at == Clock::time_point{} ? time : hostTimestampRfc3339(at));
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
            // Whatever is not "yes" is written as false.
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
    // The caller's event is cleared first and filled as reading goes on, so after a failure it may
    // hold part of the line.
    out = HostEvent();
    std::size_t pos = 0;
    skipSpaces(line, pos);
    if (pos >= line.size() || line[pos] != '{') {
        return false;
    }
    ++pos;
    skipSpaces(line, pos);
    // An empty object has no msg, and an event without a message name is refused here as well as
    // at the closing brace.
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
        // The first character picks the reader. Nested objects, arrays and null have neither a
        // quote nor a digit there, so the scalar reader refuses them.
        if (text ? !readJsonString(line, pos, field.second) : !readJsonScalar(line, pos, field)) {
            return false;
        }
        // These two keys are special only when their values are strings; a numeric "time" becomes
        // an ordinary field.
        if (field.first == "time" && text) {
            out.time = field.second;
        } else if (field.first == "msg" && text) {
            out.message = field.second;
        } else {
            out.fields.push_back(field);
        }
        skipSpaces(line, pos);
        if (pos < line.size() && line[pos] == ',') {
            // After a comma another key must follow, so a trailing comma before the brace fails in
            // readJsonString.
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

namespace {

// The local time of an instant, and its milliseconds.
std::tm localTimeOf(HostEvent::Clock::time_point at, long long& millis, std::time_t& seconds)
{
    using namespace std::chrono;
    seconds = system_clock::to_time_t(at);
    millis = duration_cast<milliseconds>(at.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    // The two platforms take the arguments in opposite order. Both fill the caller's struct
    // instead of the static one that plain localtime shares, which matters because events are
    // stamped on several threads.
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    return local;
}

}  // namespace

std::string hostTimestamp(HostEvent::Clock::time_point now)
{
    long long millis = 0;
    std::time_t seconds = 0;
    const std::tm local = localTimeOf(now, millis, seconds);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(millis));
    return buffer;
}

namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
long long daysFromCivil(long long year, unsigned month, unsigned day)
{
    // Years are counted from March, which puts the leap day last: January and February belong to
    // the year before.
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // For 2024-05-02 the month index is 2, so this is (306 + 2) / 5 + 2 - 1 = 62 days since 1
    // March. For months after February the -3 wraps as unsigned, and the sum wraps back to 0 to 9.
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years, or 146097 days, and 719468 is the day number of 1970-01-01. For
    // 2024-05-02: 5 * 146097 + 8828 - 719468 = 19845.
    return era * 146097 + static_cast<long long>(dayOfEra) - 719468;
}

}  // namespace

std::string hostTimestampRfc3339(HostEvent::Clock::time_point at)
{
    long long millis = 0;
    std::time_t seconds = 0;
    const std::tm local = localTimeOf(at, millis, seconds);
    // The zone's offset: the local wall-clock time read as UTC, less the
    // instant itself.
    const long long wall =
        daysFromCivil(local.tm_year + 1900LL, static_cast<unsigned>(local.tm_mon + 1),
                      static_cast<unsigned>(local.tm_mday)) *
            86400 +
        local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
    // Both sides are whole seconds, so milliseconds play no part. Two hours ahead of UTC the
    // difference is 7200, which gives 120 minutes.
    const long long offset = (wall - static_cast<long long>(seconds)) / 60;
    // The sign is printed on its own, so hours and minutes are taken from the absolute value: -210
    // becomes "-03:30".
    const long long magnitude = offset < 0 ? -offset : offset;
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(millis), offset < 0 ? '-' : '+',
                  static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
    return buffer;
}

bool EventPattern::matches(const HostEvent& event) const
{
    if (event.message != message) {
        return false;
    }
    // Fields the pattern does not name are ignored. Kinds are not compared, so call=1 matches a
    // number as well as the text "1".
    for (const auto& want : fields) {
        const auto* field = findField(event.fields, want.first);
        if (field == nullptr) {
            return false;
        }
        const std::string& have = field->second;
        const std::string& value = want.second;
        if (!value.empty() && value.back() == '*') {
            // The star itself is left out of the comparison: CONN* compares four characters and
            // matches CONNECTED. A lone * accepts any value, but the field must be present.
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
        // The first '=' separates key and value, so a=b=c gives key a and value b=c. The value may
        // be empty, the key may not.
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
            // Quotes may open in the middle of a word and are dropped: name="Room 12" becomes the
            // single word name=Room 12.
            quoted = !quoted;
            // Marks a word as begun even if nothing follows, so that "" yields an empty word.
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
    // The last word has no blank after it to end it; a quote left open also ends here, with the
    // line.
    if (inWord) {
        words.push_back(current);
    }
    return words;
}
