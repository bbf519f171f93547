/*
 * Turns the comma-separated text of a line value into settings and back, and judges whether the
 * settings can be used. Reading goes from the value's name to its text, through the parser to the
 * port check, and ends in a LineValue that carries settings, a problem or both. Saving gathers the
 * texts and the count in one RegistryChanges, which is then applied to the key. The parser fills
 * in short baud rate and format fields, so the checks after it see the defaults.
 */
#include "config/line_settings.h"

#include "config/com_port_name.h"
#include "config/text_encoding.h"

#include <array>

namespace {

// Line values are named "Line%d" from the line's index.
const char kLineValuePrefix[] = "Line";

// Splits text at its first five commas; the sixth field keeps any further commas.
std::array<std::string, 6> splitFields(const std::string& text)
{
    std::array<std::string, 6> fields;
    std::size_t start = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // A start equal to the size is still a field, the empty one after a trailing comma: "a,"
        // gives "a", then an empty field, and the loop ends one round later.
        if (start > text.size()) {
            break;  // the text ended before this field
        }
        // The last field does not look for a comma, so it takes the whole rest of the text.
        const std::size_t comma =
            (i + 1 < fields.size()) ? text.find(',', start) : std::string::npos;
        if (comma == std::string::npos) {
            fields[i] = text.substr(start);
            start = text.size() + 1;
        } else {
            fields[i] = text.substr(start, comma - start);
            start = comma + 1;
        }
    }
    return fields;
}

std::string cut(std::string field, std::size_t width)
{
    // The width counts bytes; a longer field loses its end without notice.
    if (field.size() > width) {
        field.resize(width);
    }
    return field;
}

std::string orDefault(const std::string& field, const char* fallback)
{
    // Fewer than three characters count as no value: "96" gives the fallback, while "300" and
    // "8N1", as short as any offered value, are kept.
    return field.size() < 3 ? std::string(fallback) : field;
}

bool contains(const std::string& text, char c)
{
    return text.find(c) != std::string::npos;
}

std::string joined(const std::vector<std::string>& values)
{
    std::string text;
    for (const std::string& value : values)
        text += (text.empty() ? "" : ", ") + value;
    return text;
}

bool offered(const std::vector<std::string>& values, const std::string& value)
{
    // The comparison is exact, so "8n1" or "09600" does not count as offered.
    for (const std::string& entry : values) {
        if (entry == value)
            return true;
    }
    return false;
}

}  // namespace

const std::vector<std::string>& LineSettings::offeredBaudRates()
{
    // Built at the first call and shared by later ones, so the returned reference outlives the
    // call.
    static const std::vector<std::string> rates = {"300",  "600",  "1200",  "2400",
                                                   "4800", "9600", "19200", "38400"};
    return rates;
}

const std::vector<std::string>& LineSettings::offeredFormats()
{
    static const std::vector<std::string> formats = {"8N1", "8E1", "8O1", "8N2", "8E2", "8O2",
                                                     "7N1", "7E1", "7O1", "7N2", "7E2", "7O2"};
    return formats;
}

bool LineSettings::hasBuildablePort() const
{
    return comPortNumber(port.c_str()) != 0;
}

std::string portProblem(const std::string& port)
{
    // The same test as hasBuildablePort, so an empty result here and a buildable port mean the
    // same thing.
    if (comPortNumber(port.c_str()) != 0)
        return {};
    const std::string what =
        port.empty() ? std::string("no port") : "port '" + ansiToUtf8(port) + "' is not a COM port";
    return what + ": type COM and a number from 1 to 255 without a leading zero, such as COM5";
}

// Gives up to two notes, the baud rate's first, and leaves the settings unchanged; an empty result
// means both values are offered.
std::vector<std::string> unusualSettings(const LineSettings& settings)
{
    std::vector<std::string> notes;
    if (!offered(LineSettings::offeredBaudRates(), settings.baudRate)) {
        notes.push_back("baud rate " + ansiToUtf8(settings.baudRate) + " is not one of " +
                        joined(LineSettings::offeredBaudRates()) +
                        "; the port may run at another speed");
    }
    if (!offered(LineSettings::offeredFormats(), settings.format)) {
        notes.push_back("format " + ansiToUtf8(settings.format) + " is not one of " +
                        joined(LineSettings::offeredFormats()) +
                        "; the port may use other data bits, parity or stop bits");
    }
    return notes;
}

LineSettings LineSettings::parse(const std::string& text)
{
    // Fields the text lacks arrive empty, and each is cut before its default is chosen.
    // "Desk,COM3" therefore gives 9600 and 8N1, with an empty phone number and suffix.
    const std::array<std::string, 6> f = splitFields(text);
    LineSettings s;
    s.name = cut(f[0], kNameWidth);
    s.port = cut(f[1], kPortWidth);
    s.phoneNumber = cut(f[2], kPhoneNumberWidth);
    s.baudRate = baudRateOrDefault(cut(f[3], kBaudRateWidth));
    s.format = formatOrDefault(cut(f[4], kFormatWidth));
    s.conferenceSuffix = cut(f[5], kSuffixWidth);
    return s;
}

std::string LineSettings::baudRateOrDefault(const std::string& stored)
{
    return orDefault(stored, "9600");
}

std::string LineSettings::formatOrDefault(const std::string& stored)
{
    return orDefault(stored, "8N1");
}

std::string LineSettings::toText() const
{
    // All five commas are written even around empty fields, because parse finds fields by
    // position. A comma within one of the first five fields would shift those after it; the suffix
    // may contain commas.
    return name + ',' + port + ',' + phoneNumber + ',' + baudRate + ',' + format + ',' +
           conferenceSuffix;
}

std::string LineSettings::dataBits() const
{
    // The digit is looked for anywhere in the format, and a format without an 8 counts as 7 data
    // bits.
    return contains(format, '8') ? "8" : "7";
}

std::string LineSettings::stopBits() const
{
    // "8E1" gives 1 and "7N2" gives 2; a format without a 1 also gives 2.
    return contains(format, '1') ? "1" : "2";
}

std::string LineSettings::parity() const
{
    // The first letter found in the order N, E, O decides, in upper case only; with none of them
    // the result is empty.
    if (contains(format, 'N'))
        return "None";
    if (contains(format, 'E'))
        return "Even";
    if (contains(format, 'O'))
        return "Odd";
    return "";
}

bool LineSettings::operator==(const LineSettings& o) const
{
    // Texts are compared as stored, so "com1" and "COM1" differ although both name the same port.
    return name == o.name && port == o.port && phoneNumber == o.phoneNumber &&
           baudRate == o.baudRate && format == o.format && conferenceSuffix == o.conferenceSuffix;
}

std::string lineValueName(std::uint32_t index)
{
    return kLineValuePrefix + std::to_string(index);
}

std::uint32_t readLineCount(const RegistryKey& key, const std::string& countValueName)
{
    // The stored number is returned without an upper limit; readConfiguredLineCount applies one.
    return key.readDword(countValueName).value_or(0);
}

std::optional<std::string> readLineText(const RegistryKey& key, std::uint32_t index)
{
    // An empty result does not say why the text could not be read; readLineValue looks into that.
    return key.readString(lineValueName(index), LineSettings::kTextMaxBytes);
}

DiagnosticEvent LineValue::event() const
{
    switch (problem) {
    case Problem::TooLong:
        return DiagnosticEvent::LineValueTooLong;
    case Problem::NotText:
        return DiagnosticEvent::LineValueNotText;
    case Problem::UnusablePort:
        return DiagnosticEvent::LinePortUnusable;
    // None shares the result of Missing, so the event means something only when there is a
    // problem.
    case Problem::None:
    case Problem::Missing:
        break;
    }
    return DiagnosticEvent::LineValueMissing;
}

LineValue readLineValue(const RegistryKey& key, std::uint32_t index, std::uint32_t count,
                        const std::string& countValueName)
{
    LineValue value;
    const std::string name = lineValueName(index);
    if (const std::optional<std::string> text = readLineText(key, index)) {
        value.settings = LineSettings::parse(*text);
        // The settings stay in the value even when the port is unusable, but the return comes
        // before any note on baud rate or format is made.
        if (!value.settings->hasBuildablePort()) {
            value.problem = LineValue::Problem::UnusablePort;
            value.message = name + ": " + portProblem(value.settings->port);
            return value;
        }
        // The value's name leads only the first note; a second one follows after a semicolon,
        // which keeps both in one message.
        for (const std::string& unusual : unusualSettings(*value.settings))
            value.note += (value.note.empty() ? name + ": " : "; ") + unusual;
        return value;
    }
    // Why it does not read: a text too long to take, another type, or none.
    constexpr std::size_t kLongestLooked = 65536;
    // Reading again with a far larger limit tells a text that is merely too long from a value that
    // is no text, and gives its real length for the message.
    if (const std::optional<std::string> whole = key.readString(name, kLongestLooked)) {
        value.problem = LineValue::Problem::TooLong;
        // The added 1 counts the terminating null, so a text of 300 characters is reported as 301
        // bytes.
        value.message = name + " is " + std::to_string(whole->size() + 1) +
                        " bytes long; a line value takes at most " +
                        std::to_string(LineSettings::kTextMaxBytes) + " bytes";
    } else if (key.hasValue(name)) {
        value.problem = LineValue::Problem::NotText;
        value.message = name + " is not a text value (REG_SZ)";
    } else {
        value.problem = LineValue::Problem::Missing;
        value.message = name + " is missing but " + countValueName + " is " + std::to_string(count);
    }
    return value;
}

RegistryChanges lineSaveChanges(const std::string& countValueName,
                                const std::vector<LineSettings>& lines)
{
    const auto count = static_cast<std::uint32_t>(lines.size());
    RegistryChanges changes;
    // Two lines set Line0, Line1 and a count of 2, then ask for numbered values from 2 on to be
    // deleted, so that a longer earlier list leaves no stale lines behind.
    for (std::uint32_t i = 0; i < count; ++i)
        changes.setString(lineValueName(i), lines[i].toText());
    changes.setDword(countValueName, count);
    changes.deleteNumberedFrom(kLineValuePrefix, count);
    return changes;
}

bool writeLines(RegistryKey& key, const std::string& countValueName,
                const std::vector<LineSettings>& lines)
{
    // The whole set of changes is built before the key is touched, and the result of apply is
    // passed on to the caller.
    return key.apply(lineSaveChanges(countValueName, lines));
}
