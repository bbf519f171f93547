#include "ui/config_dialog_store.h"

#include <algorithm>
#include <vector>

#include "config/line_settings.h"
#include "config/string_resources.h"

ConfigDialogStore::ConfigDialogStore(HINSTANCE moduleInstance)
    : countValueName_(loadStringResource(moduleInstance, IDS_LINE_COUNT_VALUE)),
      defaultLineText_(loadStringResource(moduleInstance, IDS_DEFAULT_LINE))
{
    const std::string path = loadStringResource(moduleInstance, IDS_CONFIG_KEY_PATH);
    // Without its path (a module that holds none of the provider's strings)
    // there is no key: never the root of HKLM.
    if (path.empty())
        return;
    key_ = RegistryKey::create(path);
    if (!key_.isOpen())
        key_ = RegistryKey::openForReading(path);
}

ConfigDialogModel ConfigDialogStore::load() const
{
    // A damaged "NumLines" (0xFFFFFFFF, say) must not make the dialog build
    // billions of default lines: no more lines are listed than there are COM
    // ports a line can use.
    const std::uint32_t count = std::min(readLineCount(key_, countValueName_), kMaxListedLines);
    std::vector<LineSettings> lines;
    std::vector<std::string> unreadable;
    for (std::uint32_t i = 0; i < count; ++i) {
        LineValue value = readLineValue(key_, i, count, countValueName_);
        // A port the provider cannot build with is still the user's setting.
        lines.push_back(value.settings ? *value.settings : LineSettings::parse(defaultLineText_));
        unreadable.push_back(value.unreadable() ? value.message : std::string());
    }
    return ConfigDialogModel(std::move(lines), readOnly(), std::move(unreadable),
                             presentComPorts());
}

bool ConfigDialogStore::save(const ConfigDialogModel& model, StandIns standIns)
{
    if (!key_.isWritable() || model.firstProblem())
        return false;
    if (standIns == StandIns::Refuse && model.firstStandIn() >= 0)
        return false;
    return writeLines(key_, countValueName_, model.lines());
}
