// Linux: the registry file of the prefix. Every query reads the file afresh;
// every change reads it, changes the one value or key and replaces the file
// atomically (a temporary file beside it, then rename), so that a reader in
// another process sees either the old or the new file and every key and
// value that was not changed stays as it was.
#include "config/registry.h"

#include "config/os_prefix.h"
#include "config/registry_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>

namespace {

const char kHive[] = "HKEY_LOCAL_MACHINE\\";

// One change of the file at a time within the process.
std::mutex& fileMutex()
{
    static std::mutex mutex;
    return mutex;
}

enum class LoadResult {
    Ok,
    Missing,
    Unusable
};

LoadResult readFile(const std::string& path, std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno == ENOENT ? LoadResult::Missing : LoadResult::Unusable;
    }
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return LoadResult::Unusable;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return LoadResult::Ok;
}

// The registry as the file holds it now; nothing when the file exists but
// cannot be read or is not a registry file (then it must not be replaced).
std::optional<RegistryFile> load()
{
    std::string bytes;
    switch (readFile(prefixRegistryFile(), bytes)) {
    case LoadResult::Missing:
        return RegistryFile();
    case LoadResult::Unusable:
        return std::nullopt;
    case LoadResult::Ok:
        break;
    }
    return RegistryFile::parse(bytes);
}

bool store(const RegistryFile& file)
{
    const std::string dir = prefixDirectory();
    const std::string path = prefixRegistryFile();
    if (!makePrefixDirectories(dir))
        return false;
    mode_t mode = 0644;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;

    const std::string temp = path + ".new." + std::to_string(::getpid());
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return false;
    const bool written = writeAllBytes(fd, file.serialize()) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool mayReplaceFile()
{
    return ::access(prefixDirectory().c_str(), W_OK) == 0;
}

// Loads the file, applies change and stores the result when change says so.
bool update(const std::function<bool(RegistryFile&)>& change)
{
    std::lock_guard<std::mutex> lock(fileMutex());
    std::optional<RegistryFile> file = load();
    if (!file || !change(*file))
        return false;
    return store(*file);
}

}  // namespace

void RegistryKey::close()
{
    open_ = false;
    writable_ = false;
    path_.clear();
}

RegistryKey RegistryKey::openForReading(const std::string& subkey)
{
    const std::string path = kHive + subkey;
    std::lock_guard<std::mutex> lock(fileMutex());
    const std::optional<RegistryFile> file = load();
    return file && file->hasKey(path) ? RegistryKey(path, false, nullptr) : RegistryKey();
}

RegistryKey RegistryKey::openForWriting(const std::string& subkey)
{
    const std::string path = kHive + subkey;
    std::lock_guard<std::mutex> lock(fileMutex());
    const std::optional<RegistryFile> file = load();
    return file && file->hasKey(path) && mayReplaceFile() ? RegistryKey(path, true, nullptr)
                                                          : RegistryKey();
}

RegistryKey RegistryKey::create(const std::string& subkey)
{
    const std::string path = kHive + subkey;
    std::lock_guard<std::mutex> lock(fileMutex());
    std::optional<RegistryFile> file = load();
    if (!file || subkey.empty())
        return RegistryKey();
    if (file->hasKey(path)) {
        if (!mayReplaceFile())
            return RegistryKey();
    } else if (!file->addKey(path) || !store(*file)) {
        return RegistryKey();
    }
    return RegistryKey(path, true, nullptr);
}

std::optional<std::uint32_t> RegistryKey::readDword(const std::string& name) const
{
    if (!open_)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(fileMutex());
    const std::optional<RegistryFile> file = load();
    if (!file)
        return std::nullopt;
    return file->readDword(path_, name);
}

std::optional<std::string> RegistryKey::readString(const std::string& name,
                                                   std::size_t maxBytes) const
{
    if (!open_)
        return std::nullopt;
    std::optional<std::string> text;
    {
        std::lock_guard<std::mutex> lock(fileMutex());
        const std::optional<RegistryFile> file = load();
        if (!file)
            return std::nullopt;
        text = file->readString(path_, name);
    }
    // The stored data holds the text and its terminating zero.
    if (!text || text->size() + 1 > maxBytes)
        return std::nullopt;
    return text;
}

bool RegistryKey::writeDword(const std::string& name, std::uint32_t value)
{
    if (!isWritable())
        return false;
    return update([&](RegistryFile& file) {
        return file.hasKey(path_) && file.setDword(path_, name, value);
    });
}

bool RegistryKey::writeString(const std::string& name, const std::string& text)
{
    if (!isWritable())
        return false;
    return update([&](RegistryFile& file) {
        return file.hasKey(path_) && file.setString(path_, name, text);
    });
}

bool RegistryKey::deleteValue(const std::string& name)
{
    if (!isWritable())
        return false;
    return update([&](RegistryFile& file) { return file.removeValue(path_, name); });
}

bool RegistryKey::deleteSubkey(const std::string& name)
{
    if (!isWritable() || name.empty())
        return false;
    const std::string child = path_ + '\\' + name;
    return update(
        [&](RegistryFile& file) { return !file.hasSubkeys(child) && file.removeKey(child); });
}
