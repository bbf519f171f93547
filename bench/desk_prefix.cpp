/*
 * Creates the temporary directory and registry of a desk, and names the path where each of its
 * ports is mapped. Line indexes start at 0 here, while names and ports start at 1.
 */
#include "bench/desk_prefix.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "config/line_settings.h"
#include "config/registry.h"
#include "config/string_resources.h"

namespace bench {

namespace fs = std::filesystem;

bool makeDeskPrefix(std::size_t lines, std::string& prefix, std::string& error)
{
    std::string pattern = (fs::temp_directory_path() / "zk2-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        error = "cannot create a temporary prefix";
        return false;
    }
    prefix = pattern;
    // The variable belongs to the whole process; the final 1 replaces the value of an earlier
    // desk, so the newest prefix counts.
    setenv("ZK2_PREFIX", prefix.c_str(), 1);

    std::vector<LineSettings> settings;
    for (std::size_t line = 0; line < lines; ++line) {
        LineSettings one;
        one.name = "Desk " + std::to_string(line + 1);
        one.port = "COM" + std::to_string(line + 1);
        // Index 0 gives Desk 1, COM1 and number 100; index 31 gives Desk 32, COM32 and 131.
        one.phoneNumber = std::to_string(100 + line);
        one.baudRate = "9600";
        one.format = "8N1";
        one.conferenceSuffix = "3";
        settings.push_back(one);
    }
    RegistryKey key = RegistryKey::create(loadStringResource(nullptr, IDS_CONFIG_KEY_PATH));
    if (!key.isWritable() ||
        !writeLines(key, loadStringResource(nullptr, IDS_LINE_COUNT_VALUE), settings)) {
        error = "cannot write the registry of " + prefix;
        return false;
    }
    return true;
}

std::string deskPort(const std::string& prefix, std::size_t line)
{
    return prefix + "/dosdevices/com" + std::to_string(line + 1);
}

}  // namespace bench
