// Windows: the configuration key watched with RegNotifyChangeKeyValue, in
// the 64-bit view whatever the process. A notification is armed for one
// change, so every wait arms it again first: a change made between two waits
// (while the provider reads the key) ends the next wait at once. A deleted
// key ends the notification; the key is then opened again about once a
// second. An event of its own wakes the wait.
#include "config/config_watch.h"

#include <windows.h>

#include <string>

#include "config/string_resources.h"

namespace {

constexpr std::chrono::milliseconds kRetry{1000};
constexpr std::size_t kKeyPathMaxChars = 255;

}  // namespace

struct ConfigWatch::Impl {
    std::string path;
    HKEY key = nullptr;
    HANDLE changed = nullptr;
    HANDLE woken = nullptr;
    bool armed = false;

    void closeKey()
    {
        if (key != nullptr)
            RegCloseKey(key);
        key = nullptr;
        armed = false;
    }
};

ConfigWatch::ConfigWatch(HINSTANCE moduleInstance)
    : impl_(new Impl)
{
    impl_->path = loadStringResource(moduleInstance, IDS_CONFIG_KEY_PATH, kKeyPathMaxChars);
    impl_->changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    impl_->woken = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, impl_->path.c_str(), 0,
                  KEY_NOTIFY | KEY_QUERY_VALUE | KEY_WOW64_64KEY, &impl_->key);
}

ConfigWatch::~ConfigWatch()
{
    impl_->closeKey();
    if (impl_->changed != nullptr)
        CloseHandle(impl_->changed);
    if (impl_->woken != nullptr)
        CloseHandle(impl_->woken);
}

bool ConfigWatch::usable() const
{
    return impl_->changed != nullptr && impl_->woken != nullptr;
}

ConfigWatch::Outcome ConfigWatch::wait(std::chrono::milliseconds limit)
{
    Impl& w = *impl_;
    if (w.key == nullptr) {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, w.path.c_str(), 0,
                          KEY_NOTIFY | KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                          &w.key) == ERROR_SUCCESS) {
            return Outcome::Changed;  // the key appeared
        }
        w.key = nullptr;
    }
    if (w.key != nullptr && !w.armed) {
        const LONG armed = RegNotifyChangeKeyValue(
            w.key, FALSE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, w.changed, TRUE);
        if (armed != ERROR_SUCCESS) {
            // Deleted (ERROR_KEY_DELETED) or otherwise gone: open it again.
            w.closeKey();
            return Outcome::Changed;
        }
        w.armed = true;
    }
    const std::chrono::milliseconds wait = w.armed || limit < kRetry ? limit : kRetry;
    const HANDLE handles[2] = {w.woken, w.changed};
    const DWORD got =
        WaitForMultipleObjects(w.armed ? 2 : 1, handles, FALSE, static_cast<DWORD>(wait.count()));
    if (got == WAIT_OBJECT_0)
        return Outcome::Woken;
    if (got == WAIT_OBJECT_0 + 1) {
        w.armed = false;
        return Outcome::Changed;
    }
    return Outcome::TimedOut;
}

void ConfigWatch::wake()
{
    if (impl_->woken != nullptr)
        SetEvent(impl_->woken);
}
