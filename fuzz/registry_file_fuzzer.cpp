// The prefix's registry file, REGEDIT4 (ANSI) or version 5 (UTF-16LE). A
// file that reads writes back in a form that reads back to itself, and a
// text stored into it, whatever its bytes, reads back as it was stored (up to
// its first NUL, where a registry text ends) leaving the other values as they were.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/registry_file.h"
#include "fuzz/fuzz_check.h"

namespace {

const std::string kKey = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\TSPINTERFACE\\ZervalisK2";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    auto file = RegistryFile::parse(bytes);
    if (!file)
        return 0;
    const std::string written = file->serialize();
    auto again = RegistryFile::parse(written);
    fuzzCheck(again.has_value(), "a written registry file reads");
    fuzzCheck(again->encoding() == file->encoding(), "the file keeps its encoding");
    fuzzCheck(again->serialize() == written, "a written registry file writes back unchanged");

    const auto lineCount = file->readDword(kKey, "NumLines");
    const auto otherLine = file->readString(kKey, "Line1");

    // A text made of the file's own first bytes: quotes, backslashes, line
    // breaks and section headers included.
    const std::string text = bytes.substr(0, 96);
    if (!file->setString(kKey, "Line0", text))
        return 0;
    auto stored = RegistryFile::parse(file->serialize());
    fuzzCheck(stored.has_value(), "a file with a stored text reads");
    const auto read = stored->readString(kKey, "Line0");
    fuzzCheck(read.has_value(), "a stored text reads back");
    fuzzCheck(*read == text.substr(0, text.find('\0')), "a stored text reads back as stored");
    fuzzCheck(stored->readDword(kKey, "NumLines") == lineCount &&
                  stored->readString(kKey, "Line1") == otherLine,
              "a stored text leaves the other values as they were");
    return 0;
}
