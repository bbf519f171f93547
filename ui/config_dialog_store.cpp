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
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::optional<std::string> text = readLineText(key_, i);
        lines.push_back(LineSettings::parse(text ? *text : defaultLineText_));
    }
    return ConfigDialogModel(std::move(lines), readOnly());
}

bool ConfigDialogStore::save(const ConfigDialogModel& model)
{
    if (!key_.isWritable())
        return false;
    return writeLines(key_, countValueName_, model.lines());
}
