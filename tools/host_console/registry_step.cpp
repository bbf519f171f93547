/*
 * Checks the words of a step and turns them into a reg.exe argument list, one element per
 * argument; an empty list means the step was refused and error says why.
 */
#include "tools/host_console/registry_step.h"

#include <algorithm>
#include <cctype>

const char kRegistryStepUsage[] = "set <value> REG_SZ|REG_DWORD <data> | delete <value>";

namespace {

std::string upperCase(std::string text)
{
    // The lambda takes unsigned char because toupper is undefined for negative values, which bytes
    // of UTF-8 text can be where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

std::vector<std::string> registryStepArguments(const std::vector<std::string>& words,
                                               const std::string& keyPath, std::string& error)
{
    const std::string key = "HKLM\\" + keyPath;
    const std::string action = words.empty() ? std::string() : upperCase(words[0]);
    // The count is exact, so a value name containing a space ends in the usage error.
    if (action == "DELETE" && words.size() == 2) {
        return {"delete", key, "/v", words[1], "/f"};
    }
    if (action == "SET" && words.size() >= 4) {
        const std::string type = upperCase(words[2]);
        if (type != "REG_SZ" && type != "REG_DWORD") {
            error =
                "the type " + words[2] + " is not one the configuration holds: REG_SZ or REG_DWORD";
            return {};
        }
        // A text may hold spaces (a line's name): the rest of the words, joined
        // by single spaces.
        std::string data = words[3];
        for (std::size_t i = 4; i < words.size(); ++i) {
            // For "set Line1 reg_sz Main Desk,COM2" data becomes "Main Desk,COM2" and type
            // "REG_SZ".
            data += " " + words[i];
        }
        return {"add", key, "/v", words[1], "/t", type, "/d", data, "/f"};
    }
    error = std::string("usage: registry ") + kRegistryStepUsage;
    return {};
}
