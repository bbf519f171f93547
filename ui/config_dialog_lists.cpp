/*
 * Builds the entries of the three choice lists and finds the one that shows a setting. Baud rates
 * and formats come from LineSettings, while ports are gathered as numbers, so "com5" and "COM5"
 * count as one, and turned back into names at the end.
 */
#include "ui/config_dialog_lists.h"

#include <algorithm>

#include "config/com_port_name.h"
#include "config/line_settings.h"

namespace {

const std::vector<std::string> kPorts = {"COM1", "COM2", "COM3"};

std::string portName(std::uint32_t number)
{
    return "COM" + std::to_string(number);
}

}  // namespace

const std::vector<std::string>& configChoices(ConfigChoiceList list)
{
    switch (list) {
    case ConfigChoiceList::Port:
        return kPorts;
    case ConfigChoiceList::BaudRate:
        return LineSettings::offeredBaudRates();
    case ConfigChoiceList::Format:
        // Leaves the switch for the final return, so every path returns a list.
        break;
    }
    return LineSettings::offeredFormats();
}

std::vector<PortChoice> portChoices(const std::vector<std::string>& present,
                                    const std::vector<std::string>& configured)
{
    std::vector<std::uint32_t> offered = {1, 2, 3};
    for (const std::string& port : present) {
        if (const std::uint32_t number = comPortNumber(port.c_str()))
            offered.push_back(number);
    }
    // unique drops only neighbouring duplicates, so sorting must come first: 1 2 3 5 3 becomes 1 2
    // 3 5.
    std::sort(offered.begin(), offered.end());
    offered.erase(std::unique(offered.begin(), offered.end()), offered.end());
    std::vector<PortChoice> choices;
    for (const std::uint32_t number : offered)
        choices.push_back({portName(number), portName(number)});
    // Remembers the numbers already appended, so two lines on a missing COM7 give one entry.
    std::vector<std::uint32_t> absent;
    for (const std::string& port : configured) {
        const std::uint32_t number = comPortNumber(port.c_str());
        if (number != 0 && std::find(offered.begin(), offered.end(), number) == offered.end() &&
            std::find(absent.begin(), absent.end(), number) == absent.end()) {
            absent.push_back(number);
            choices.push_back({portName(number), portName(number) + " (not present)"});
        }
    }
    return choices;
}

int findEntryByPrefix(const std::vector<std::string>& entries, const std::string& prefix)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (startsWithNoCase(entries[i], prefix))
            return static_cast<int>(i);
    }
    return -1;
}
