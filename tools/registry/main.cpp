// zk2-reg: adds and deletes values of a key in the registry of the prefix
// ($ZK2_PREFIX/system.reg), with the arguments of Windows' reg.exe, so that
// what an administrator types on a Windows desk works here as it is:
//
//   zk2-reg add "HKLM\Software\...\ZervalisK2" /v Line1 /t REG_SZ /d "Empfang,COM2,200,9600,8N1,3" /f
//   zk2-reg add "HKLM\Software\...\ZervalisK2" /v NumLines /t REG_DWORD /d 2 /f
//   zk2-reg delete "HKLM\Software\...\ZervalisK2" /v Line1 /f
//
// Each command changes the file once, under the lock every writer of it
// takes, and keeps every other key and value. The stand-in has one view of
// the registry: /reg:64 and /reg:32 are accepted and change nothing. Texts
// are typed in UTF-8 and stored in Windows-1252, as the provider reads them.
//
// Exit status: 0 done, 1 the change failed (as reg.exe), 2 wrong arguments.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "config/registry.h"
#include "config/text_encoding.h"

namespace {

constexpr char kUsage[] =
    "usage: zk2-reg add <KEY> /v <name> [/t REG_SZ|REG_DWORD] [/d <data>] [/f]\n"
    "       zk2-reg delete <KEY> /v <name> [/f]\n"
    "KEY is HKLM\\<path> or HKEY_LOCAL_MACHINE\\<path>; the registry is "
    "$ZK2_PREFIX/system.reg\n";

std::string upperCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

// The path below HKEY_LOCAL_MACHINE; nothing for another root.
std::optional<std::string> subkeyOf(const std::string& key)
{
    for (const char* root : {"HKLM\\", "HKEY_LOCAL_MACHINE\\"}) {
        const std::string prefix = root;
        if (key.size() > prefix.size() && upperCase(key.substr(0, prefix.size())) == prefix) {
            return key.substr(prefix.size());
        }
    }
    return std::nullopt;
}

// A REG_DWORD as reg.exe reads it: decimal, or hexadecimal after 0x.
std::optional<std::uint32_t> parseDword(const std::string& text)
{
    if (text.empty() || text[0] == '-' || text[0] == '+') {
        return std::nullopt;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0' || value > 0xFFFFFFFFull) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

struct Arguments {
    std::string operation;  // "ADD" or "DELETE"
    std::string subkey;
    std::optional<std::string> name;
    std::string type = "REG_SZ";
    std::string data;
};

// False with what is wrong in `error`.
bool parse(int argc, char** argv, Arguments& out, std::string& error)
{
    if (argc < 3) {
        error = "give an operation and a key";
        return false;
    }
    out.operation = upperCase(argv[1]);
    if (out.operation != "ADD" && out.operation != "DELETE") {
        error = std::string("unknown operation ") + argv[1] + " (add or delete)";
        return false;
    }
    const std::optional<std::string> subkey = subkeyOf(argv[2]);
    if (!subkey) {
        error = std::string("the key ") + argv[2] + " is not below HKLM";
        return false;
    }
    out.subkey = *subkey;
    for (int i = 3; i < argc; ++i) {
        const std::string option = upperCase(argv[i]);
        if (option == "/F" || option == "/REG:64" || option == "/REG:32") {
            continue;
        }
        const bool takesValue = option == "/V" || option == "/T" || option == "/D";
        if (!takesValue) {
            error = std::string("unknown option ") + argv[i];
            return false;
        }
        if (i + 1 >= argc) {
            error = std::string(argv[i]) + " needs a value";
            return false;
        }
        const std::string value = argv[++i];
        if (option == "/V") {
            out.name = value;
        } else if (option == "/T") {
            out.type = upperCase(value);
        } else {
            out.data = value;
        }
    }
    if (!out.name || out.name->empty()) {
        error = "name the value with /v";
        return false;
    }
    if (out.type != "REG_SZ" && out.type != "REG_DWORD") {
        error = "the type " + out.type + " is not one this registry holds (REG_SZ or REG_DWORD)";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments args;
    std::string error;
    if (!parse(argc, argv, args, error)) {
        std::fprintf(stderr, "zk2-reg: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    const std::optional<std::string> name = utf8ToAnsiExactly(*args.name);
    if (!name) {
        std::fprintf(stderr, "zk2-reg: the value name has a character Windows-1252 lacks\n");
        return 2;
    }
    if (args.operation == "DELETE") {
        RegistryKey key = RegistryKey::openForWriting(args.subkey);
        if (!key.isOpen()) {
            std::fprintf(stderr, "zk2-reg: the key cannot be opened for writing\n");
            return 1;
        }
        if (!key.deleteValue(*name)) {
            std::fprintf(stderr, "zk2-reg: the value %s does not exist or cannot be deleted\n",
                         args.name->c_str());
            return 1;
        }
        return 0;
    }
    RegistryKey key = RegistryKey::create(args.subkey);
    if (!key.isWritable()) {
        std::fprintf(stderr, "zk2-reg: the key cannot be created or written\n");
        return 1;
    }
    bool written = false;
    if (args.type == "REG_DWORD") {
        const std::optional<std::uint32_t> number = parseDword(args.data);
        if (!number) {
            std::fprintf(stderr, "zk2-reg: %s is not a REG_DWORD (decimal, or 0x and hex)\n",
                         args.data.c_str());
            return 2;
        }
        written = key.writeDword(*name, *number);
    } else {
        const std::optional<std::string> text = utf8ToAnsiExactly(args.data);
        if (!text) {
            std::fprintf(stderr, "zk2-reg: the data has a character Windows-1252 lacks\n");
            return 2;
        }
        written = key.writeString(*name, *text);
    }
    if (!written) {
        std::fprintf(stderr, "zk2-reg: the value cannot be written\n");
        return 1;
    }
    return 0;
}
