/*
 * Sets up the prefix directory a run works in and undoes it afterwards. prepareHostPrefix picks or
 * makes the directory, exports it as ZK2_PREFIX, writes or describes its registry and points a
 * dosdevices link at the telephone, noting in a HostPrefix what it did. releaseHostPrefix works
 * from that same HostPrefix, so main calls it after the run and also when preparing fails.
 * checkTelephoneTty comes earlier and leaves the prefix alone; it returns an empty string for a
 * tty that opens, else a message for the user.
 */
#include "tools/host_console/host_prefix.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "config/com_port_name.h"
#include "config/line_settings.h"
#include "config/registry.h"
#include "config/string_resources.h"
#include "config/text_encoding.h"
#include "config/trace_log.h"

namespace fs = std::filesystem;

namespace {

std::string makeTemporaryDirectory(std::string& error)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zk2-host-XXXXXX";
    // mkdtemp overwrites the six X in place, so it needs a writable buffer that ends in a null
    // byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        error = std::string("cannot create a temporary prefix: ") + std::strerror(errno);
        return {};
    }
    return buffer.data();
}

std::string lineText(std::uint32_t index, const LineSettings& line)
{
    return "line " + std::to_string(index) + " \"" + ansiToUtf8(line.name) + "\" on " + line.port +
           ", number " + line.phoneNumber;
}

// The lines system.reg already configures, said as notes; whether one of
// them is on the port the telephone is connected to.
void describeLines(const RegistryKey& key, const std::string& countName, const std::string& port,
                   HostPrefix& prefix)
{
    const std::uint32_t count = readLineCount(key, countName);
    // An empty port means that no telephone is being connected; starting from true then suppresses
    // the note about a missing line.
    bool onPort = port.empty();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::optional<std::string> text = readLineText(key, i);
        if (text) {
            const LineSettings line = LineSettings::parse(*text);
            prefix.notes.push_back("  " + lineText(i, line));
            // hostPortName brings the registry's spelling into the COMn form that port already
            // has.
            onPort = onPort || hostPortName(line.port) == port;
        }
    }
    if (count == 0) {
        prefix.notes.push_back("  no lines configured (config add, config save, reinit make one)");
    } else if (!onPort) {
        prefix.notes.push_back("  no line is on " + port + " (config set port " + port +
                               ", config save, reinit)");
    }
}

// Permission letters as ls shows them: 0400 >> i walks from the owner's read bit down to the
// others' execute bit, so 0660 gives rw-rw----.
std::string modeText(mode_t mode)
{
    char text[10];
    const char* letters = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) {
        text[i] = (mode & (0400 >> i)) != 0 ? letters[i] : '-';
    }
    text[9] = '\0';
    return text;
}

// Who may open a tty the user cannot, and the safe way in: the device's
// group when that group may read and write it (dialout, uucp), and never
// a group that would give far more than the port (root, or one without
// rights on it); else a udev rule that gives the port to the user's group.
std::string permissionAdvice(const std::string& tty, const struct stat& info)
{
    const struct passwd* owner = getpwuid(info.st_uid);
    const struct group* group = getgrgid(info.st_gid);
    const std::string ownerName = owner != nullptr ? owner->pw_name : std::to_string(info.st_uid);
    const std::string groupName = group != nullptr ? group->gr_name : std::to_string(info.st_gid);
    std::string out = "no permission to open " + tty + ": it belongs to " + ownerName + ", group " +
                      groupName + ", mode " + modeText(info.st_mode & 0777);
    // Both rights are needed because checkTelephoneTty opens with O_RDWR. Group dialout with mode
    // 0660 gets the usermod advice; group root, or mode 0600, falls through to the udev rule.
    const bool groupMayUse = (info.st_mode & S_IRGRP) != 0 && (info.st_mode & S_IWGRP) != 0;
    if (groupMayUse && info.st_gid != 0) {
        return out + "; the group " + groupName + " may use it: sudo usermod -aG " + groupName +
               " $USER, then log out and in again (id lists " + groupName + " then)";
    }
    std::string device = tty;
    std::error_code ec;
    // KERNEL== matches the bare device name, so links are followed and the folder is dropped:
    // /dev/modem leading to /dev/ttyS0 gives ttyS0. On failure the path stays as typed.
    const fs::path resolved = fs::canonical(tty, ec);
    if (!ec) {
        device = resolved.filename().string();
    }
    // A by-id path names one adapter, whose ttyUSB number can change when it is plugged in again;
    // the rule therefore matches its serial ID instead of the kernel name.
    const std::string match =
        tty.rfind("/dev/serial/by-id/", 0) == 0
            ? "ENV{ID_SERIAL}==\"<ID_SERIAL of: udevadm info -q property " + tty + ">\""
            : "KERNEL==\"" + device + "\"";
    return out +
           "; no group that may use it is safe to join: give it to the group dialout with a "
           "udev rule, e.g. the line\n  SUBSYSTEM==\"tty\", " +
           match +
           ", GROUP=\"dialout\", MODE=\"0660\"\nin /etc/udev/rules.d/99-zervalis.rules, then "
           "sudo udevadm control --reload && sudo udevadm trigger, sudo usermod -aG dialout $USER, "
           "and log out and in again";
}

}  // namespace

// Returns an empty string when comPortNumber gives 0, which main uses to reject a bad --port;
// otherwise one spelling that can be compared.
std::string hostPortName(const std::string& text)
{
    const std::uint32_t number = comPortNumber(text.c_str());
    return number == 0 ? std::string() : "COM" + std::to_string(number);
}

std::string checkTelephoneTty(const std::string& tty)
{
    struct stat info {};
    // stat follows symbolic links, so a /dev/serial/by-id path is judged by the device behind it.
    if (stat(tty.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return tty + " does not exist: is the telephone's cable (or USB adapter) plugged in? "
                         "ls /dev/serial/by-id lists the serial adapters";
        }
        return "cannot look at " + tty + ": " + std::strerror(errno);
    }
    if (!S_ISCHR(info.st_mode)) {
        return tty + " is not a serial device (a tty such as /dev/ttyUSB0 or /dev/ttyS0)";
    }
    // O_NOCTTY keeps the tty from becoming the console's controlling terminal, and O_NONBLOCK
    // keeps open from waiting for a carrier signal.
    const int fd = open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int reason = errno;
        if (reason == EACCES || reason == EPERM) {
            return permissionAdvice(tty, info);
        }
        if (reason == EBUSY) {
            return tty + " is in use by another program";
        }
        return "cannot open " + tty + ": " + std::strerror(reason);
    }
    // Other character devices, such as /dev/null, get this far; isatty sorts them out.
    const bool terminal = isatty(fd) != 0;
    close(fd);
    return terminal ? std::string() : tty + " is not a tty (a serial port such as /dev/ttyUSB0)";
}

namespace {

// The serial conversation with a tty is shown from the provider's trace:
// a temporary prefix switches "Trace" on, a user's prefix is followed only
// when its "Trace" is on already.
void followTrace(const std::string& keyPath, const std::string& registry, HostPrefix& prefix)
{
    if (prefix.temporary) {
        RegistryKey key = RegistryKey::openForWriting(keyPath);
        // If Trace cannot be written, traceFile stays empty and main starts no
        // SerialTraceFollower.
        if (key.isWritable() && key.writeDword("Trace", 1)) {
            prefix.traceFile = traceFilePath();
        }
        return;
    }
    const std::uint32_t level = RegistryKey::openForReading(keyPath).readDword("Trace").value_or(0);
    if (isTraceOn(static_cast<std::int32_t>(level))) {
        prefix.traceFile = traceFilePath();
        prefix.notes.push_back("the serial conversation is read from the provider's trace, " +
                               prefix.traceFile);
        return;
    }
    prefix.notes.push_back(
        "the serial conversation is not shown: the provider traces it only while \"Trace\" is "
        "on; to see it, add \"Trace\"=dword:00000001 below [HKEY_LOCAL_MACHINE\\" +
        keyPath + "] of " + registry +
        " and start again (the trace, drive_c/TSPITrace.dat, grows "
        "while it is on)");
}

}  // namespace

bool prepareHostPrefix(const std::string& directory, const HostLineConfig& line, bool connect,
                       const std::string& tty, HostPrefix& prefix, std::string& error)
{
    prefix = HostPrefix();
    prefix.directory = directory.empty() ? makeTemporaryDirectory(error) : directory;
    prefix.temporary = directory.empty();
    if (prefix.directory.empty()) {
        return false;
    }
    std::error_code ec;
    // Asked before the directories are made, so that the note can tell a new prefix from an old
    // one.
    const bool existed = fs::exists(prefix.directory, ec);
    fs::create_directories(prefix.directory + "/dosdevices", ec);
    if (!ec) {
        fs::create_directories(prefix.directory + "/drive_c", ec);
    }
    if (ec) {
        error = "cannot create " + prefix.directory + ": " + ec.message();
        return false;
    }
    // The registry calls below get a key path but no directory, so the variable is set before
    // them.
    setenv("ZK2_PREFIX", prefix.directory.c_str(), 1);

    const std::string registry = prefix.directory + "/system.reg";
    const std::string keyPath = loadStringResource(nullptr, IDS_CONFIG_KEY_PATH);
    const std::string countName = loadStringResource(nullptr, IDS_LINE_COUNT_VALUE);
    const std::string made = prefix.temporary ? " (temporary, removed at the end)"
                             : existed        ? ""
                                              : " (created)";
    // A system.reg that exists is described, not replaced; a new one is written only when there is
    // none and a telephone is to be connected.
    if (fs::exists(registry, ec) || !connect) {
        prefix.notes.push_back("prefix " + prefix.directory + made + ": the lines of its " +
                               (fs::exists(registry, ec) ? "system.reg" : "registry (none yet)"));
        describeLines(RegistryKey::openForReading(keyPath), countName, connect ? line.port : "",
                      prefix);
    } else {
        LineSettings settings;
        settings.name = line.name;
        settings.port = line.port;
        settings.phoneNumber = line.phoneNumber;
        settings.baudRate = line.baudRate;
        settings.format = line.format;
        settings.conferenceSuffix = line.conferenceSuffix;
        RegistryKey key = RegistryKey::create(keyPath);
        if (!key.isWritable() || !writeLines(key, countName, {settings})) {
            error = "cannot write the registry of " + prefix.directory;
            return false;
        }
        prefix.notes.push_back("prefix " + prefix.directory + made + ": new system.reg with " +
                               lineText(0, settings));
    }
    if (!connect) {
        return true;
    }

    std::string device = line.port;
    // File names are case-sensitive here, and COM1 has to become dosdevices/com1. The cast to
    // unsigned char is needed because tolower is undefined for negative values other than EOF.
    for (char& c : device) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string link = prefix.directory + "/dosdevices/" + device;
    // symlink_status looks at the link itself, so a dangling link still counts as one and can be
    // replaced. Anything else in its place is refused before portLink is set, and
    // releaseHostPrefix then leaves it alone.
    const fs::file_status status = fs::symlink_status(link, ec);
    if (fs::exists(status) && !fs::is_symlink(status)) {
        error =
            link + " is not a symbolic link; move it away to connect a telephone to " + line.port;
        return false;
    }
    if (fs::is_symlink(status)) {
        prefix.previousTarget = fs::read_symlink(link, ec).string();
    }
    // Recorded before the link is touched, so that releaseHostPrefix can restore the old one even
    // when create_symlink fails. Without a tty, main passes this path to the simulator as its
    // linkPath.
    prefix.portLink = link;
    if (!tty.empty()) {
        fs::remove(link, ec);
        fs::create_symlink(tty, link, ec);
        if (ec) {
            error = "cannot link " + link + " to " + tty + ": " + ec.message();
            return false;
        }
        prefix.notes.push_back(line.port + " leads to " + tty + " for this run");
        followTrace(keyPath, registry, prefix);
    }
    return true;
}

void releaseHostPrefix(const HostPrefix& prefix)
{
    std::error_code ec;
    if (prefix.temporary) {
        // remove_all deletes symbolic links without following them, so the device behind
        // dosdevices is not touched.
        fs::remove_all(prefix.directory, ec);
        return;
    }
    // portLink is empty when no telephone was connected or preparing stopped early. A directory
    // the user named stays, with its registry; the link goes back to previousTarget, or away if
    // there was none.
    if (!prefix.portLink.empty()) {
        fs::remove(prefix.portLink, ec);
        if (!prefix.previousTarget.empty()) {
            fs::create_symlink(prefix.previousTarget, prefix.portLink, ec);
        }
    }
}
