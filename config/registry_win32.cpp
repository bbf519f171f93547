// Windows: the real registry below HKEY_LOCAL_MACHINE (advapi32), always in
// its 64-bit view (KEY_WOW64_64KEY; 32-bit Windows has no other and ignores
// the flag). The x86 build runs in 32-bit applications that open the
// configuration dialog on 64-bit Windows; without the flag they would read and
// write Wow6432Node instead of the key the 64-bit telephony service reads.
#include "config/registry.h"

#include <windows.h>

#include <vector>

namespace {

constexpr REGSAM kView = KEY_WOW64_64KEY;

HKEY asKey(void* handle)
{
    return static_cast<HKEY>(handle);
}

}  // namespace

void RegistryKey::close()
{
    if (handle_ != nullptr) {
        RegCloseKey(asKey(handle_));
        handle_ = nullptr;
    }
    open_ = false;
    writable_ = false;
}

namespace {

HKEY openExisting(const std::string& subkey, REGSAM access)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, access | kView, &handle) !=
        ERROR_SUCCESS) {
        return nullptr;
    }
    return handle;
}

}  // namespace

RegistryKey RegistryKey::openForReading(const std::string& subkey)
{
    HKEY handle = openExisting(subkey, KEY_QUERY_VALUE);
    return handle != nullptr ? RegistryKey(subkey, false, handle) : RegistryKey();
}

RegistryKey RegistryKey::openForWriting(const std::string& subkey)
{
    HKEY handle = openExisting(subkey, KEY_ALL_ACCESS);
    return handle != nullptr ? RegistryKey(subkey, true, handle) : RegistryKey();
}

RegistryKey RegistryKey::create(const std::string& subkey)
{
    HKEY handle = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS | kView, nullptr, &handle, &disposition) != ERROR_SUCCESS) {
        return RegistryKey();
    }
    return RegistryKey(subkey, true, handle);
}

std::optional<std::uint32_t> RegistryKey::readDword(const std::string& name) const
{
    if (!open_) {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD value = 0;
    DWORD size = sizeof(value);
    if (RegQueryValueExA(asKey(handle_), name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::optional<std::string> RegistryKey::readString(const std::string& name,
                                                   std::size_t maxBytes) const
{
    if (!open_ || maxBytes == 0) {
        return std::nullopt;
    }
    std::vector<char> buffer(maxBytes, '\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(buffer.size());
    // A value larger than the buffer fails with ERROR_MORE_DATA: too long.
    if (RegQueryValueExA(asKey(handle_), name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS ||
        type != REG_SZ || size > buffer.size()) {
        return std::nullopt;
    }
    // The stored data need not end with a zero byte; the text ends at the first one.
    std::size_t length = 0;
    while (length < size && buffer[length] != '\0') {
        ++length;
    }
    return std::string(buffer.data(), length);
}

bool RegistryKey::writeDword(const std::string& name, std::uint32_t value)
{
    if (!isWritable()) {
        return false;
    }
    const DWORD data = value;
    return RegSetValueExA(asKey(handle_), name.c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&data), sizeof(data)) == ERROR_SUCCESS;
}

bool RegistryKey::writeString(const std::string& name, const std::string& text)
{
    if (!isWritable()) {
        return false;
    }
    return RegSetValueExA(asKey(handle_), name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool RegistryKey::deleteValue(const std::string& name)
{
    if (!isWritable()) {
        return false;
    }
    return RegDeleteValueA(asKey(handle_), name.c_str()) == ERROR_SUCCESS;
}

bool RegistryKey::deleteSubkey(const std::string& name)
{
    if (!isWritable()) {
        return false;
    }
    // RegDeleteKey would delete in the caller's own view: Wow6432Node for a
    // 32-bit process on 64-bit Windows.
    return RegDeleteKeyExA(asKey(handle_), name.c_str(), kView, 0) == ERROR_SUCCESS;
}

bool RegistryKey::apply(const RegistryChanges& changes)
{
    return applyStepByStep(*this, changes);
}

bool RegistryKey::hasValue(const std::string& name) const
{
    if (!open_) {
        return false;
    }
    return RegQueryValueExA(asKey(handle_), name.c_str(), nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}
