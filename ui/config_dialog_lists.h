// The fixed choices of the configuration dialog's port, baud-rate and format
// lists, and the prefix lookup the lists use to show a line's settings.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "config/text_compare.h"

enum class ConfigChoiceList {
    Port,
    BaudRate,
    Format
};

// The entries of one list, in the order the dialog shows them.
const std::vector<std::string>& configChoices(ConfigChoiceList list);

// Index of the first entry that begins with prefix, letters compared without
// regard to case (an empty prefix matches the first entry); -1 for none.
int findEntryByPrefix(const std::vector<std::string>& entries, const std::string& prefix);
