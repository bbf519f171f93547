// zk2-register configure: the configuration a deployment gives a desk,
// written before the provider is added to TAPI. The lines go through the
// host console's "config" commands, so a value is checked and saved exactly
// as there (and as the configuration dialog saves: Line0 ... in order, then
// NumLines, then the values of removed lines deleted).
#include "installer/register_configure_win32.h"

#include "config/registry.h"
#include "config/string_resources.h"
#include "installer/desk_values.h"
#include "ui/config_dialog_commands.h"

#include <string>

int configureDesk(const std::string& lines, const std::string& trace)
{
    // Checked first, so that a refused value writes nothing at all (the
    // installer's check action ran the same check before the files).
    if (!deskValuesProblem(lines, trace).empty())
        return kValueRefused;
    if (!lines.empty()) {
        ConfigDialogCommands commands(nullptr);
        if (!commands.isOpen())
            return kNotWritten;
        if (!takeDeskLines(commands, lines).empty())
            return kValueRefused;
        if (commands.run("save").rfind("saved ", 0) != 0)
            return kNotWritten;
    }
    if (!trace.empty()) {
        RegistryKey key = RegistryKey::create(loadStringResource(nullptr, 1));
        if (!key.writeDword("Trace", *deskTraceLevel(trace)))
            return kNotWritten;
    }
    return kDone;
}
