// zk2-register configure: the configuration a deployment gives a desk,
// written before the provider is added to TAPI. The lines go through the
// host console's "config" commands, so a value is checked and saved exactly
// as there (and as the configuration dialog saves: Line0 ... in order, then
// NumLines, then the values of removed lines deleted).
#include "installer/register_configure_win32.h"

#include "config/registry.h"
#include "config/string_resources.h"
#include "ui/config_dialog_commands.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos)
            return parts;
        begin = end + 1;
    }
}

// Runs one console command; false (and the reason told) when it says more
// than nothing, which is how the commands refuse a value.
bool run(ConfigDialogCommands& commands, const std::string& command, std::string& why)
{
    why = commands.run(command);
    return why.empty();
}

int configureLines(const std::string& lines)
{
    ConfigDialogCommands commands(nullptr);
    if (!commands.isOpen())
        return kNotWritten;
    std::string why;
    while (commands.model().count() > 0) {
        if (!run(commands, "select 0", why) || !run(commands, "remove", why))
            return kNotWritten;
    }
    for (const std::string& value : split(lines, ';')) {
        const std::vector<std::string> fields = split(value, ',');
        if (fields.size() < 3 || fields.size() > 6 || fields[0].empty())
            return kValueRefused;
        // The console's commands, with the same checks; a field left out
        // keeps the new line's default (9600, 8N1, no suffix).
        const char* const setters[] = {"port", "number", "baud", "format", "suffix"};
        // "add" says which line it added; every other command says nothing
        // unless it refuses.
        if (commands.run("add").rfind("added ", 0) != 0 ||
            !run(commands, "rename " + fields[0], why))
            return kValueRefused;
        for (std::size_t i = 1; i < fields.size(); ++i) {
            if (!run(commands, std::string("set ") + setters[i - 1] + " " + fields[i], why))
                return kValueRefused;
        }
    }
    why = commands.run("save");
    return why.rfind("saved ", 0) == 0 ? kDone : kNotWritten;
}

}  // namespace

int configureDesk(const std::string& lines, const std::string& trace)
{
    std::uint32_t level = 0;
    if (!trace.empty()) {
        if (trace.size() > 9 || trace.find_first_not_of("0123456789") != std::string::npos)
            return kValueRefused;
        level = static_cast<std::uint32_t>(std::stoul(trace));
    }
    if (!lines.empty()) {
        const int result = configureLines(lines);
        if (result != kDone)
            return result;
    }
    if (!trace.empty()) {
        RegistryKey key = RegistryKey::create(loadStringResource(nullptr, 1));
        if (!key.writeDword("Trace", level))
            return kNotWritten;
    }
    return kDone;
}
