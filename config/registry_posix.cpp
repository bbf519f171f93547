// Linux: the registry file of the prefix. Every query reads the file afresh;
// every change (one value, or all the changes of one save) takes an
// exclusive lock on the file, reads it, makes the change and replaces the
// file once (a temporary file beside it, flushed to disk, then rename). So a
// reader in another process sees either the old or the new file, two
// programs changing it at the same time never lose each other's values, and
// every key and value that was not changed stays as it was.
#include "config/registry.h"

#include "config/os_prefix.h"
#include "config/registry_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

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

// The registry file as last read, with what identified the file then: a
// file that another process replaced (a new inode), changed (another time of
// change) or cut (another size) is read again; otherwise the parsed file is
// used as it is, so that reading every line value of a large configuration
// reads the file once. Guarded by fileMutex.
struct ReadFile {
    bool valid = false;
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec changed {};
    std::shared_ptr<const RegistryFile> file;
};

ReadFile& lastRead()
{
    static ReadFile last;
    return last;
}

bool sameFile(const ReadFile& last, const std::string& path, const struct stat& now)
{
    return last.valid && last.path == path && last.device == now.st_dev &&
           last.inode == now.st_ino && last.size == now.st_size &&
           last.changed.tv_sec == now.st_mtim.tv_sec && last.changed.tv_nsec == now.st_mtim.tv_nsec;
}

// The registry as the file holds it now; nothing when the file exists but
// cannot be read or is not a registry file (then it must not be replaced).
// The caller holds fileMutex.
std::shared_ptr<const RegistryFile> loadShared()
{
    const std::string path = prefixRegistryFile();
    ReadFile& last = lastRead();
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0) {
        last.valid = false;
        return errno == ENOENT ? std::make_shared<const RegistryFile>() : nullptr;
    }
    if (sameFile(last, path, before))
        return last.file;
    std::string bytes;
    switch (readFile(path, bytes)) {
    case LoadResult::Missing:
        last.valid = false;
        return std::make_shared<const RegistryFile>();
    case LoadResult::Unusable:
        last.valid = false;
        return nullptr;
    case LoadResult::Ok:
        break;
    }
    std::optional<RegistryFile> parsed = RegistryFile::parse(bytes);
    if (!parsed) {
        last.valid = false;
        return nullptr;
    }
    auto file = std::make_shared<const RegistryFile>(std::move(*parsed));
    // Kept only when the file did not change while it was read.
    struct stat after {};
    const ReadFile read{true,           path,           before.st_dev, before.st_ino,
                        before.st_size, before.st_mtim, nullptr};
    last.valid = ::stat(path.c_str(), &after) == 0 && sameFile(read, path, after);
    last.path = path;
    last.device = before.st_dev;
    last.inode = before.st_ino;
    last.size = before.st_size;
    last.changed = before.st_mtim;
    last.file = file;
    return file;
}

std::optional<RegistryFile> load()
{
    const std::shared_ptr<const RegistryFile> file = loadShared();
    if (!file)
        return std::nullopt;
    return *file;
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

// The exclusive lock on the registry file that every writing process takes
// before it reads the file it is going to replace. The lock sits on the
// file itself; a writer that got it on a file another writer has replaced
// meanwhile tries again on the new one. Waiting is bounded: a process that
// holds the lock for longer than any save takes is not waited for.
class RegistryFileLock {
public:
    RegistryFileLock()
    {
        const std::string path = prefixRegistryFile();
        if (!makePrefixDirectories(prefixDirectory()))
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // A missing file is made empty, which reads as an empty registry.
            fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd_ < 0)
                return;
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                struct stat locked {};
                struct stat current {};
                if (::fstat(fd_, &locked) == 0 && ::stat(path.c_str(), &current) == 0 &&
                    locked.st_dev == current.st_dev && locked.st_ino == current.st_ino) {
                    return;  // locked, and still the registry file
                }
            }
            ::close(fd_);
            fd_ = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~RegistryFileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);  // releases the lock
    }
    RegistryFileLock(const RegistryFileLock&) = delete;
    RegistryFileLock& operator=(const RegistryFileLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Loads the file under the lock, applies change and stores the result when
// change says so.
bool update(const std::function<bool(RegistryFile&)>& change)
{
    std::lock_guard<std::mutex> lock(fileMutex());
    const RegistryFileLock fileLock;
    if (!fileLock.held())
        return false;
    std::optional<RegistryFile> file = load();
    if (!file || !change(*file))
        return false;
    return store(*file);
}

// One step of a set of changes, made to the file in memory.
bool applyStep(RegistryFile& file, const std::string& path, const RegistryChanges::Step& step)
{
    using Kind = RegistryChanges::Step::Kind;
    switch (step.kind) {
    case Kind::SetDword:
        return file.setDword(path, step.name, step.number);
    case Kind::SetString:
        return file.setString(path, step.name, step.text);
    case Kind::DeleteValue:
        return file.removeValue(path, step.name);
    case Kind::DeleteNumberedFrom:
        for (std::uint32_t n = step.number;
             file.removeValue(path, step.name + std::to_string(n)) && n != UINT32_MAX; ++n) {
        }
        return true;
    }
    return false;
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
    if (subkey.empty())
        return RegistryKey();
    {
        std::lock_guard<std::mutex> lock(fileMutex());
        const std::optional<RegistryFile> file = load();
        if (file && file->hasKey(path))
            return mayReplaceFile() ? RegistryKey(path, true, nullptr) : RegistryKey();
    }
    const bool made = update([&](RegistryFile& file) {
        return !file.hasKey(path) ? file.addKey(path) : mayReplaceFile();
    });
    return made ? RegistryKey(path, true, nullptr) : RegistryKey();
}

std::optional<std::uint32_t> RegistryKey::readDword(const std::string& name) const
{
    if (!open_)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(fileMutex());
    const std::shared_ptr<const RegistryFile> file = loadShared();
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
        const std::shared_ptr<const RegistryFile> file = loadShared();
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

bool RegistryKey::hasValue(const std::string& name) const
{
    if (!open_)
        return false;
    std::lock_guard<std::mutex> lock(fileMutex());
    const std::optional<RegistryFile> file = load();
    return file && file->hasValue(path_, name);
}

bool RegistryKey::apply(const RegistryChanges& changes)
{
    if (!isWritable())
        return false;
    return update([&](RegistryFile& file) {
        if (!file.hasKey(path_))
            return false;
        for (const RegistryChanges::Step& step : changes.steps()) {
            if (!applyStep(file, path_, step))
                return false;
        }
        return true;
    });
}

bool RegistryKey::deleteSubkey(const std::string& name)
{
    if (!isWritable() || name.empty())
        return false;
    const std::string child = path_ + '\\' + name;
    return update(
        [&](RegistryFile& file) { return !file.hasSubkeys(child) && file.removeKey(child); });
}
