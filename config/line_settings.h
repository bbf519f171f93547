// One configured line: the six comma-separated fields of its registry value
// "Line%d" (name, port, phone number, baud rate, format, conference suffix),
// the serial parameters derived from them, and reading and writing the
// line configuration of the configuration key.
#pragma once

#include "config/diagnostics.h"
#include "config/registry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct LineSettings {
    // Widths of the fields as read from the registry; a longer stored field
    // is cut to its width (the dialog never writes one).
    static constexpr std::size_t kNameWidth = 79;
    static constexpr std::size_t kPortWidth = 7;
    static constexpr std::size_t kPhoneNumberWidth = 63;
    static constexpr std::size_t kBaudRateWidth = 7;
    static constexpr std::size_t kFormatWidth = 7;
    static constexpr std::size_t kSuffixWidth = 1;
    // Longest line value a reader takes, terminating zero included.
    static constexpr std::size_t kTextMaxBytes = 256;

    std::string name;
    std::string port;
    std::string phoneNumber;
    std::string baudRate;
    std::string format;
    std::string conferenceSuffix;

    // Splits a settings text: the name up to the first comma, then port,
    // phone number, baud rate and format between the following commas, and
    // the suffix after the fifth comma. Missing fields are empty; a baud rate
    // shorter than 3 characters reads as "9600", a format shorter than 3
    // characters as "8N1".
    static LineSettings parse(const std::string& text);

    // How a stored baud rate or format reads: one shorter than 3 characters
    // reads as "9600" or "8N1" (parse applies this to every line it reads).
    static std::string baudRateOrDefault(const std::string& stored);
    static std::string formatOrDefault(const std::string& stored);

    // The settings text: the name followed by ",%s,%s,%s,%s,%s" with port,
    // phone number, baud rate, format and suffix.
    std::string toText() const;

    // A line is built only with a COM port name: "COM" (any case) and a
    // number from 1 to 255 without a leading zero (com_port_name.h).
    bool hasBuildablePort() const;

    // The baud rates and formats the dialog offers, in the order it shows
    // them. A stored value outside them still builds the line (the port is
    // then set as well as it goes) and is named in the diagnostics.
    static const std::vector<std::string>& offeredBaudRates();
    static const std::vector<std::string>& offeredFormats();

    // Serial parameters derived from the format (upper-case letters only):
    // "8" or "7"; "None", "Even", "Odd" or empty; "1" or "2"; "Hardware".
    std::string dataBits() const;
    std::string parity() const;
    std::string stopBits() const;
    static std::string flowControl() { return "Hardware"; }

    bool operator==(const LineSettings& other) const;
};

// The value name of line index: "Line%d".
std::string lineValueName(std::uint32_t index);

// The number of configured lines, from the REG_DWORD countValueName
// ("NumLines", string resource 2); 0 when the key or the value is missing.
std::uint32_t readLineCount(const RegistryKey& key, const std::string& countValueName);

// The raw settings text of line index; missing when the value is missing,
// not a REG_SZ, or longer than kTextMaxBytes.
std::optional<std::string> readLineText(const RegistryKey& key, std::uint32_t index);

// Why a port field names no port a line can use, and what to type instead;
// empty for a usable port.
std::string portProblem(const std::string& port);

// What a line's baud rate and format leave to chance ("baud rate 9601 is not
// one of 300, ...; the port may run at another speed"), one text per field;
// empty when both are among the offered values.
std::vector<std::string> unusualSettings(const LineSettings& settings);

// Line index of a key whose count names count lines, as the provider builds
// it: its settings, or what keeps it from being built, with the message that
// says so in the user's terms ("Line3 is missing but NumLines is 4", "Line2:
// port 'COM0' is not a COM port: ...").
struct LineValue {
    enum class Problem {
        None,
        Missing,
        TooLong,
        NotText,
        UnusablePort
    };

    // Present when the value reads, also with an unusable port.
    std::optional<LineSettings> settings;
    Problem problem = Problem::None;
    std::string message;  // UTF-8; empty without a problem
    // A line that builds with a baud rate or format the dialog does not
    // offer: what is unusual about it ("Line1: baud rate 9601 is not one of
    // ..."); empty otherwise.
    std::string note;

    bool buildable() const { return problem == Problem::None; }
    // The value could not be read at all (missing, too long, not text).
    bool unreadable() const { return !settings; }
    // The event a problem is reported with.
    DiagnosticEvent event() const;
};

LineValue readLineValue(const RegistryKey& key, std::uint32_t index, std::uint32_t count,
                        const std::string& countValueName);

// The changes that save lines: "Line%d" for each line in order, then
// countValueName = number of lines, then "Line%d" deleted from the count
// upward until a deletion fails, so that values of removed lines disappear.
// In this order a save cut short after any step leaves a configuration that
// builds: until the count is written it names old lines that are all still
// there (a line value is only ever replaced by another whole one), and from
// then on every line it names has been written.
RegistryChanges lineSaveChanges(const std::string& countValueName,
                                const std::vector<LineSettings>& lines);

// Makes the changes of lineSaveChanges. False when a change failed; on
// Windows the changes stop at the first that fails.
bool writeLines(RegistryKey& key, const std::string& countValueName,
                const std::vector<LineSettings>& lines);
