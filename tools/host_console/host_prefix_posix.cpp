#include "tools/host_console/host_prefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "config/line_settings.h"
#include "config/registry.h"
#include "config/string_resources.h"

namespace fs = std::filesystem;

std::string hostPrefixCom1(const std::string& prefix)
{
    return prefix + "/dosdevices/com1";
}

std::string makeHostPrefix(const std::string& directory, const HostLineConfig& line,
                           const std::string& tty, std::string& error)
{
    std::string dir = directory;
    if (dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zk2-host-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            error = std::string("cannot create a temporary prefix: ") + std::strerror(errno);
            return {};
        }
        dir = buffer.data();
    }
    std::error_code ec;
    fs::create_directories(dir + "/dosdevices", ec);
    fs::create_directories(dir + "/drive_c", ec);
    if (ec) {
        error = "cannot create " + dir + ": " + ec.message();
        return {};
    }
    setenv("ZK2_PREFIX", dir.c_str(), 1);

    const std::string keyPath = loadStringResource(nullptr, IDS_CONFIG_KEY_PATH);
    const std::string countName = loadStringResource(nullptr, IDS_LINE_COUNT_VALUE);
    RegistryKey key = RegistryKey::create(keyPath);
    LineSettings settings;
    settings.name = line.name;
    settings.port = "COM1";
    settings.phoneNumber = line.phoneNumber;
    settings.baudRate = line.baudRate;
    settings.format = line.format;
    settings.conferenceSuffix = line.conferenceSuffix;
    if (!key.isWritable() || !writeLines(key, countName, {settings})) {
        error = "cannot write the registry of " + dir;
        return {};
    }
    if (!tty.empty()) {
        const std::string link = hostPrefixCom1(dir);
        fs::remove(link, ec);
        fs::create_symlink(tty, link, ec);
        if (ec) {
            error = "cannot link " + link + " to " + tty + ": " + ec.message();
            return {};
        }
    }
    return dir;
}

void removeHostPrefix(const std::string& prefix)
{
    std::error_code ec;
    fs::remove_all(prefix, ec);
}
