// A line's settings text as the registry holds it. Each field keeps to its
// width, and reading the written text back gives the same settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/line_settings.h"
#include "fuzz/fuzz_check.h"

// Turns arbitrary bytes into line settings and rejects no input: whatever the text, parse() has to
// give settings that pass the checks. Field widths come first, then the round trip through
// toText(), then the serial parameters.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The explicit size keeps NUL bytes, so parse() also gets what follows the first one.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const LineSettings settings = LineSettings::parse(text);
    fuzzCheck(settings.name.size() <= LineSettings::kNameWidth, "name width");
    fuzzCheck(settings.port.size() <= LineSettings::kPortWidth, "port width");
    fuzzCheck(settings.phoneNumber.size() <= LineSettings::kPhoneNumberWidth, "number width");
    fuzzCheck(settings.baudRate.size() <= LineSettings::kBaudRateWidth, "baud rate width");
    fuzzCheck(settings.format.size() <= LineSettings::kFormatWidth, "format width");
    fuzzCheck(settings.conferenceSuffix.size() <= LineSettings::kSuffixWidth, "suffix width");
    // Holds for empty input too: parse() must fill in both fields when the text gives nothing for
    // them.
    fuzzCheck(settings.baudRate.size() >= 3 && settings.format.size() >= 3,
              "baud rate and format have their defaults");
    fuzzCheck(LineSettings::parse(settings.toText()) == settings,
              "the written settings read back the same");
    const std::string serial = settings.dataBits() + settings.parity() + settings.stopBits();
    fuzzCheck(!serial.empty(), "serial parameters");
    return 0;
}
