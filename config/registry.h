// A key of the registry below HKEY_LOCAL_MACHINE, with the few operations
// the provider and its configuration dialog need. On Windows this is the real
// registry, in its 64-bit view whatever the process; on Linux it is the registry file of the prefix (os_prefix.h),
// read for every query and replaced atomically (under a lock on the file
// that other processes respect) by every change or set of changes.
//
// Texts are ANSI (the system code page). A value of the wrong type, a text
// longer than the reader allows or a value that the registry file does not
// hold in a readable form is reported as missing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The value changes of one save, in the order they are to be made. On
// Windows they are made one after the other and stop at the first that
// fails, so the order decides what an interrupted save leaves behind; on
// Linux they replace the registry file once, all together or not at all.
class RegistryChanges {
public:
    struct Step {
        enum class Kind {
            SetDword,
            SetString,
            DeleteValue,
            // Deletes prefix + first, prefix + (first + 1), ... one after the
            // other until a deletion fails (the value does not exist).
            DeleteNumberedFrom
        };
        Kind kind;
        std::string name;          // the value name, or the prefix of the numbered names
        std::uint32_t number = 0;  // the DWORD, or the first number
        std::string text;
    };

    void setDword(const std::string& name, std::uint32_t value);
    void setString(const std::string& name, const std::string& text);
    void deleteValue(const std::string& name);
    void deleteNumberedFrom(const std::string& prefix, std::uint32_t first);

    const std::vector<Step>& steps() const { return steps_; }

private:
    std::vector<Step> steps_;
};

class RegistryKey {
public:
    // A key that is not open: every query reports "missing", every change fails.
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens an existing key for reading values only (KEY_QUERY_VALUE): the
    // telephony service runs under an account that may not write below
    // HKEY_LOCAL_MACHINE\Software.
    static RegistryKey openForReading(const std::string& subkey);

    // Opens an existing key with full access (KEY_ALL_ACCESS).
    static RegistryKey openForWriting(const std::string& subkey);

    // Creates the key (and the keys above it) or opens it if it exists, with
    // full access (RegCreateKeyEx, KEY_ALL_ACCESS).
    static RegistryKey create(const std::string& subkey);

    bool isOpen() const { return open_; }
    bool isWritable() const { return open_ && writable_; }
    void close();

    // A REG_DWORD value (4 bytes).
    std::optional<std::uint32_t> readDword(const std::string& name) const;

    // A REG_SZ value whose data, terminating zero included, takes at most
    // maxBytes bytes. The text ends at its first zero byte.
    std::optional<std::string> readString(const std::string& name, std::size_t maxBytes) const;

    bool writeDword(const std::string& name, std::uint32_t value);

    // Writes a REG_SZ value; the stored data includes the terminating zero.
    bool writeString(const std::string& name, const std::string& text);

    // False when the value does not exist or cannot be deleted.
    bool deleteValue(const std::string& name);

    // Makes the changes (see RegistryChanges). False when the key is not
    // writable or a change failed.
    bool apply(const RegistryChanges& changes);

    // Deletes a subkey of this key that has no subkeys of its own
    // (RegDeleteKeyEx in the 64-bit view). False when it does not exist or
    // cannot be deleted.
    bool deleteSubkey(const std::string& name);

    // The name of a value that exists, whatever its type and size.
    bool hasValue(const std::string& name) const;

    using Handle = void*;  // the Windows HKEY; unused on Linux

private:
    // An open key (the platform has opened it).
    RegistryKey(std::string path, bool writable, Handle handle);

    bool open_ = false;
    bool writable_ = false;
    std::string path_;  // the key below HKEY_LOCAL_MACHINE
    Handle handle_ = nullptr;
};

// Makes the first maxSteps changes one after the other through the key's
// single-value operations and stops at the first that fails, as the Windows
// registry does. A save cut short after maxSteps steps leaves what this
// leaves. False when a step failed.
bool applyStepByStep(RegistryKey& key, const RegistryChanges& changes,
                     std::size_t maxSteps = static_cast<std::size_t>(-1));
