#include "ui/config_dialog_lists.h"

namespace {

const std::vector<std::string> kPorts = {"COM1", "COM2", "COM3"};

const std::vector<std::string> kBaudRates = {"300",  "600",  "1200",  "2400",
                                             "4800", "9600", "19200", "38400"};

const std::vector<std::string> kFormats = {"8N1", "8E1", "8O1", "8N2", "8E2", "8O2",
                                           "7N1", "7E1", "7O1", "7N2", "7E2", "7O2"};

}  // namespace

const std::vector<std::string>& configChoices(ConfigChoiceList list)
{
    switch (list) {
    case ConfigChoiceList::Port:
        return kPorts;
    case ConfigChoiceList::BaudRate:
        return kBaudRates;
    case ConfigChoiceList::Format:
        break;
    }
    return kFormats;
}

int findEntryByPrefix(const std::vector<std::string>& entries, const std::string& prefix)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (startsWithNoCase(entries[i], prefix))
            return static_cast<int>(i);
    }
    return -1;
}
