/*
 * Joins the registry readers to the key path and value name held in string resources. The key
 * opened here is passed to the other two functions, and the count goes back in when a line is
 * read, because the message for a missing line quotes it.
 */
#include "config/config_key.h"

#include "config/diagnostics.h"
#include "config/line_settings.h"
#include "config/string_resources.h"

namespace {

// The buffers the names are loaded into, as long as a registry key path and
// the value name may be.
constexpr std::size_t kKeyPathMaxChars = 255;
constexpr std::size_t kCountNameMaxChars = 19;

}  // namespace

RegistryKey openConfigKeyForReading(HINSTANCE moduleInstance)
{
    return RegistryKey::openForReading(
        loadStringResource(moduleInstance, IDS_CONFIG_KEY_PATH, kKeyPathMaxChars));
}

std::uint32_t readConfiguredLineCount(HINSTANCE moduleInstance, const RegistryKey& key)
{
    const std::uint32_t count = readLineCount(
        key, loadStringResource(moduleInstance, IDS_LINE_COUNT_VALUE, kCountNameMaxChars));
    // A stored count of 4 stays 4, while 0xFFFFFFFF becomes 255.
    return count < kMaxConfiguredLines ? count : kMaxConfiguredLines;
}

LineValue readConfiguredLine(HINSTANCE moduleInstance, const RegistryKey& key, std::uint32_t index,
                             std::uint32_t count)
{
    LineValue value =
        readLineValue(key, index, count,
                      loadStringResource(moduleInstance, IDS_LINE_COUNT_VALUE, kCountNameMaxChars));
    // The value name, such as Line2, is the place of the report, so repeats are held back for each
    // line separately.
    if (!value.buildable())
        reportDiagnostic(value.event(), lineValueName(index), value.message);
    else if (!value.note.empty())
        reportDiagnostic(DiagnosticEvent::LineSettingUnusual, lineValueName(index), value.note);
    return value;
}
