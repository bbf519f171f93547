// The registry file of the Linux prefix in memory: the text format that
// regedit exports. "REGEDIT4" files hold ANSI (Windows-1252) bytes;
// "Windows Registry Editor Version 5.00" files are UTF-16LE with a BOM. A file
// is written back in the form it was read in, and every key and value that
// was not changed is written back exactly as it stood.
//
// Key paths are full paths ("HKEY_LOCAL_MACHINE\Software\..."); key and
// value names compare without regard to case. Texts passed in and returned
// are ANSI.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RegistryFile {
public:
    enum class Encoding {
        Ansi,
        Utf16
    };

    // An empty registry, written as REGEDIT4.
    RegistryFile() = default;

    // Reads the bytes of a registry file. Lines that cannot be understood are
    // skipped, and values whose data cannot be read are kept but read as
    // missing. Returns nothing when the bytes are not a registry file at all
    // (no header); empty or blank bytes are an empty registry.
    static std::optional<RegistryFile> parse(const std::string& bytes);

    // The bytes of the file, in the encoding it was read in.
    std::string serialize() const;

    Encoding encoding() const { return encoding_; }

    // A key exists when it has a section of its own or a key below it does.
    bool hasKey(const std::string& path) const;
    bool hasSubkeys(const std::string& path) const;
    // Adds an empty section unless the key has one already. False for paths
    // the file format cannot hold (empty, control characters).
    bool addKey(const std::string& path);
    // Removes the key's own section with its values; false when it has none.
    bool removeKey(const std::string& path);

    // Values: missing when absent, of another type or unreadable.
    std::optional<std::uint32_t> readDword(const std::string& path, const std::string& name) const;
    std::optional<std::string> readString(const std::string& path, const std::string& name) const;
    // True when the value exists, whatever its type and whether it reads.
    bool hasValue(const std::string& path, const std::string& name) const;

    // Setting a value adds the key's section when needed. False for names
    // the file format cannot hold (control characters).
    bool setDword(const std::string& path, const std::string& name, std::uint32_t value);
    bool setString(const std::string& path, const std::string& name, const std::string& text);
    bool removeValue(const std::string& path, const std::string& name);

private:
    struct Value {
        std::string name;  // UTF-8, unescaped; empty for the default value "@"
        std::string text;  // the value's lines as read (or as generated), UTF-8
    };
    struct Key {
        std::string path;  // UTF-8
        std::vector<Value> values;
    };

    Key* findKey(const std::string& pathUtf8);
    const Key* findKey(const std::string& pathUtf8) const;
    const Value* findValue(const std::string& path, const std::string& name) const;
    bool setValue(const std::string& path, const std::string& name, const std::string& data);
    std::string stringData(const std::string& ansi) const;

    Encoding encoding_ = Encoding::Ansi;
    std::vector<Key> keys_;
};
