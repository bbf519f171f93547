/*
 * Keeps a registry export in memory as keys with values, answers queries on it and turns it back
 * into the bytes of a file; reading and writing the file itself is left to the caller. parse
 * builds the keys and sets encoding_, which serialize, readString and stringData then follow. Each
 * value stays in its textual form, name and data together, and is decoded only when read, so types
 * this code does not understand survive a round trip. Public calls take ANSI paths and names,
 * convert them to UTF-8 and compare without regard to case.
 */
#include "config/registry_file.h"

#include "config/text_compare.h"
#include "config/text_encoding.h"

#include <cctype>
#include <cstdio>
#include <utility>

namespace {

const char kHeaderAnsi[] = "REGEDIT4";
const char kHeaderUtf16[] = "Windows Registry Editor Version 5.00";

// ---- Character sets ---------------------------------------------------------
// Lines are held as UTF-8, so that a file of either encoding is written back
// without loss; values cross to the caller in the ANSI code page
// (text_encoding.h).

std::u16string fromLittleEndian(const std::string& bytes, std::size_t start)
{
    std::u16string units;
    // An odd byte at the end has no partner and is dropped.
    for (std::size_t i = start; i + 1 < bytes.size(); i += 2) {
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       (static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    return units;
}

std::string toLittleEndian(const std::u16string& units)
{
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

// ---- Names and lines -------------------------------------------------------

// True when path lies below parent ("A\B\C" below "a\b").
bool isBelow(const std::string& path, const std::string& parent)
{
    // Asks for at least one character after the backslash. The length test comes first, so that
    // the index into path is in range: "AB\C" is not below "A", since its second character is no
    // backslash.
    return path.size() > parent.size() + 1 && path[parent.size()] == '\\' &&
           equalNoCase(path.substr(0, parent.size()), parent);
}

std::string normalisePath(std::string path)
{
    // Stored paths and looked-up paths both pass through here, so "Software\X\" and "Software\X"
    // name the same key.
    while (!path.empty() && path.back() == '\\')
        path.pop_back();
    return path;
}

bool hasControlCharacter(const std::string& s)
{
    for (char c : s) {
        // The cast matters where char is signed: bytes of UTF-8 sequences from 0x80 up would
        // otherwise be negative and count as control characters.
        if (static_cast<unsigned char>(c) < 0x20)
            return true;
    }
    return false;
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF is one line break; counting it as two would put an empty line after each line
            // and so end continued hex data early.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Reads a quoted text starting at text[pos] == '"' with the escapes \\ and
// \" (any other backslash stands for itself). On success pos is just past
// the closing quote.
std::optional<std::string> readQuoted(const std::string& text, std::size_t& pos)
{
    if (pos >= text.size() || text[pos] != '"')
        return std::nullopt;
    std::string out;
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
            // Skips the backslash and takes the character after it, so that an escaped quote does
            // not end the text.
            out += text[++i];
        } else {
            out += c;
        }
    }
    // No closing quote: pos is left where it was.
    return std::nullopt;
}

std::string quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// The data part of a value's text: what follows "name"= (continuation lines
// of hex data joined, their backslashes and line breaks removed).
std::string dataOf(const std::string& valueText)
{
    std::size_t pos = 0;
    if (!valueText.empty() && valueText[0] == '@') {
        pos = 1;
    } else if (!readQuoted(valueText, pos)) {
        return std::string();
    }
    while (pos < valueText.size() && std::isblank(static_cast<unsigned char>(valueText[pos])))
        ++pos;
    if (pos >= valueText.size() || valueText[pos] != '=')
        return std::string();
    std::string data;
    for (const std::string& line : splitLines(valueText.substr(pos + 1))) {
        std::string part = trimmed(line);
        // Each line gives up its continuation backslash before joining: "hex(1):41," with a
        // backslash, then "  00", becomes "hex(1):41,00".
        if (!part.empty() && part.back() == '\\')
            part.pop_back();
        data += part;
    }
    return trimmed(data);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "b0,b1,..." (blanks allowed around the commas) to bytes.
std::optional<std::string> hexBytes(const std::string& list)
{
    std::string out;
    std::size_t i = 0;
    auto skipBlanks = [&] {
        while (i < list.size() && std::isblank(static_cast<unsigned char>(list[i])))
            ++i;
    };
    skipBlanks();
    while (i < list.size()) {
        const int hi = hexDigit(list[i]);
        const int lo = i + 1 < list.size() ? hexDigit(list[i + 1]) : -1;
        // Each byte needs exactly two digits, so "4,42" is refused as a whole rather than read in
        // part.
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        skipBlanks();
        if (i < list.size()) {
            if (list[i] != ',')
                return std::nullopt;
            // A comma with nothing after it is accepted, as the loop then ends: "41," gives one
            // byte. An empty list gives an empty text, not a failure.
            ++i;
            skipBlanks();
        }
    }
    return out;
}

std::string hexList(const std::string& bytes)
{
    std::string out;
    // Two digits and the terminating zero fit; the cast keeps a negative char from printing as
    // eight digits.
    char buf[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        if (i != 0)
            out += ',';
        out += buf;
    }
    return out;
}

}  // namespace

// Reads leniently below the header: lines that make no sense are skipped, while an unknown header
// rejects the whole text, so that a foreign file is not taken for an empty registry. Comments and
// skipped lines are not kept and are therefore gone after serialize.
std::optional<RegistryFile> RegistryFile::parse(const std::string& bytes)
{
    RegistryFile file;
    std::string text;
    // The byte order mark FF FE alone decides the encoding; either header line is accepted with
    // either encoding.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        file.encoding_ = Encoding::Utf16;
        text = utf16ToUtf8(fromLittleEndian(bytes, 2));
    } else {
        text = ansiToUtf8(bytes);
    }
    const std::vector<std::string> lines = splitLines(text);

    std::size_t i = 0;
    while (i < lines.size() && trimmed(lines[i]).empty())
        ++i;
    if (i == lines.size()) {
        return file;  // empty or blank: an empty registry
    }
    const std::string header = trimmed(lines[i]);
    if (header != kHeaderAnsi && header != kHeaderUtf16) {
        return std::nullopt;
    }
    ++i;

    Key* current = nullptr;
    for (; i < lines.size(); ++i) {
        const std::string line = trimmed(lines[i]);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            // Cleared before the header is checked, so that values below a rejected header are
            // skipped instead of landing in the key before it.
            current = nullptr;
            const std::size_t close = line.rfind(']');
            // The last bracket closes the header, so a path may contain "]" itself. In "[]" it
            // stands at 1, which leaves no path.
            if (close == std::string::npos || close < 2 || line[1] == '-') {
                continue;  // a broken header, or the instruction to delete a key
            }
            const std::string path = normalisePath(line.substr(1, close - 1));
            if (path.empty())
                continue;
            // A key listed twice is merged into its first entry.
            current = file.findKey(path);
            if (current == nullptr) {
                file.keys_.push_back(Key{path, {}});
                // Adding to keys_ may move its elements, so current is taken afresh after each
                // addition and not used across one.
                current = &file.keys_.back();
            }
            continue;
        }
        if (current == nullptr || (line[0] != '"' && line[0] != '@'))
            continue;

        std::string name;
        std::size_t pos = 1;
        if (line[0] == '"') {
            pos = 0;
            const std::optional<std::string> quoted = readQuoted(line, pos);
            if (!quoted)
                continue;  // the name runs to the end of the file
            name = *quoted;
        }
        // The search starts after the closing quote, so an "=" inside the name does not count.
        // Anything but blanks between name and "=" makes the line invalid. For "@" the name stays
        // empty, which is how the default value is stored.
        const std::size_t eq = line.find('=', pos);
        if (eq == std::string::npos || !trimmed(line.substr(pos, eq - pos)).empty())
            continue;
        const std::string data = trimmed(line.substr(eq + 1));
        if (data == "-")
            continue;  // the instruction to delete a value

        // Kept as it stands in the file, not decoded and rebuilt.
        std::string valueText = line;
        // Long hex data continues on the next lines after a trailing backslash
        // (a blank line ends it all the same).
        if (startsWithNoCase(data, "hex")) {
            std::string last = line;
            while (!last.empty() && last.back() == '\\' && i + 1 < lines.size() &&
                   !trimmed(lines[i + 1]).empty()) {
                valueText += '\n';
                // Moving i on here keeps the outer loop from reading the continuation as a line of
                // its own. The line is added untrimmed; dataOf trims it when the value is read.
                valueText += lines[++i];
                last = trimmed(lines[i]);
            }
            // A backslash with no line to continue would swallow the line
            // written after this value: drop it.
            for (valueText = trimmed(valueText); !valueText.empty() && valueText.back() == '\\';
                 valueText = trimmed(valueText)) {
                valueText.pop_back();
            }
        }
        Value value{name, valueText};
        bool replaced = false;
        for (Value& existing : current->values) {
            if (equalNoCase(existing.name, name)) {
                // The new text takes the place of the old one, so the order of values does not
                // change.
                existing = value;  // a later line for the same name wins
                replaced = true;
                break;
            }
        }
        if (!replaced)
            current->values.push_back(value);
    }
    return file;
}

// Writes the header that belongs to encoding_, whatever header was read. The text is put together
// with plain LF and converted at the end, which also gives the joined lines of continued hex data
// their CR LF.
std::string RegistryFile::serialize() const
{
    std::string text = encoding_ == Encoding::Utf16 ? kHeaderUtf16 : kHeaderAnsi;
    text += "\n\n";
    for (const Key& key : keys_) {
        text += '[' + key.path + "]\n";
        for (const Value& value : key.values) {
            text += value.text + '\n';
        }
        text += '\n';
    }
    // regedit writes CR LF line ends.
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    if (encoding_ == Encoding::Utf16) {
        // The length is given because the two mark bytes are meant as data, not as text.
        return std::string("\xFF\xFE", 2) + toLittleEndian(utf8ToUtf16(crlf));
    }
    return utf8ToAnsi(crlf);
}

RegistryFile::Key* RegistryFile::findKey(const std::string& pathUtf8)
{
    // as_const selects the const overload; without it this function would call itself without end.
    // Casting the const away is allowed because this object is not const here.
    return const_cast<Key*>(std::as_const(*this).findKey(pathUtf8));
}

const RegistryFile::Key* RegistryFile::findKey(const std::string& pathUtf8) const
{
    for (const Key& key : keys_) {
        if (equalNoCase(key.path, pathUtf8))
            return &key;
    }
    return nullptr;
}

bool RegistryFile::hasKey(const std::string& path) const
{
    const std::string p = normalisePath(ansiToUtf8(path));
    // A key without an entry of its own exists as soon as one below it does: with just "A\B" in
    // the file, "A" is present, though it has no values.
    return findKey(p) != nullptr || hasSubkeys(path);
}

bool RegistryFile::hasSubkeys(const std::string& path) const
{
    const std::string p = normalisePath(ansiToUtf8(path));
    for (const Key& key : keys_) {
        if (isBelow(key.path, p))
            return true;
    }
    return false;
}

bool RegistryFile::addKey(const std::string& path)
{
    const std::string p = normalisePath(ansiToUtf8(path));
    // A line break in the path would split the header line and let the rest be read as something
    // else.
    if (p.empty() || hasControlCharacter(p))
        return false;
    if (findKey(p) == nullptr)
        keys_.push_back(Key{p, {}});
    return true;
}

bool RegistryFile::removeKey(const std::string& path)
{
    const std::string p = normalisePath(ansiToUtf8(path));
    for (auto it = keys_.begin(); it != keys_.end(); ++it) {
        if (equalNoCase(it->path, p)) {
            // Removes this entry alone. Keys below it stay, and while there are any, hasKey still
            // reports the path as present. The iterator is invalid after erase, hence the
            // immediate return.
            keys_.erase(it);
            return true;
        }
    }
    return false;
}

const RegistryFile::Value* RegistryFile::findValue(const std::string& path,
                                                   const std::string& name) const
{
    const Key* key = findKey(normalisePath(ansiToUtf8(path)));
    if (key == nullptr)
        return nullptr;
    const std::string n = ansiToUtf8(name);
    for (const Value& value : key->values) {
        if (equalNoCase(value.name, n))
            return &value;
    }
    return nullptr;
}

bool RegistryFile::hasValue(const std::string& path, const std::string& name) const
{
    return findValue(path, name) != nullptr;
}

std::optional<std::uint32_t> RegistryFile::readDword(const std::string& path,
                                                     const std::string& name) const
{
    const Value* value = findValue(path, name);
    if (value == nullptr)
        return std::nullopt;
    const std::string data = dataOf(value->text);
    if (startsWithNoCase(data, "dword:")) {
        const std::string digits = trimmed(data.substr(6));
        // More than 8 digits would not fit 32 bits. Fewer are fine: "dword:1f" reads as 31.
        if (digits.empty() || digits.size() > 8)
            return std::nullopt;
        std::uint32_t result = 0;
        for (char c : digits) {
            const int d = hexDigit(c);
            if (d < 0)
                return std::nullopt;
            result = (result << 4) | static_cast<std::uint32_t>(d);
        }
        return result;
    }
    // The same type written as bytes, lowest first: "hex(4):10,27,00,00" is 0x2710, or 10000. The
    // loop therefore starts at the last byte.
    if (startsWithNoCase(data, "hex(4):")) {
        const std::optional<std::string> b = hexBytes(data.substr(7));
        if (!b || b->size() != 4)
            return std::nullopt;
        std::uint32_t result = 0;
        for (int k = 3; k >= 0; --k)
            result = (result << 8) | static_cast<unsigned char>((*b)[k]);
        return result;
    }
    return std::nullopt;
}

std::optional<std::string> RegistryFile::readString(const std::string& path,
                                                    const std::string& name) const
{
    const Value* value = findValue(path, name);
    if (value == nullptr)
        return std::nullopt;
    const std::string data = dataOf(value->text);
    if (!data.empty() && data[0] == '"') {
        std::size_t pos = 0;
        const std::optional<std::string> text = readQuoted(data, pos);
        // Text after the closing quote makes the value unreadable instead of being ignored.
        if (!text || pos != data.size())
            return std::nullopt;
        const std::string ansi = utf8ToAnsi(*text);
        // Without a zero, find gives npos and substr returns the whole text.
        return ansi.substr(0, ansi.find('\0'));
    }
    if (startsWithNoCase(data, "hex(1):")) {
        const std::optional<std::string> b = hexBytes(data.substr(7));
        if (!b)
            return std::nullopt;
        std::string ansi;
        // The bytes of a text follow the encoding of the file: UTF-16 units in a UTF-16 file, ANSI
        // characters otherwise. stringData writes them by the same rule.
        if (encoding_ == Encoding::Utf16) {
            ansi = utf8ToAnsi(utf16ToUtf8(fromLittleEndian(*b, 0)));
        } else {
            ansi = *b;
        }
        return ansi.substr(0, ansi.find('\0'));
    }
    return std::nullopt;
}

// Common path of setDword and setString; creates the key if needed. data goes into the file
// unchecked, so the caller must pass it already quoted or formatted and without line breaks.
bool RegistryFile::setValue(const std::string& path, const std::string& name,
                            const std::string& data)
{
    const std::string p = normalisePath(ansiToUtf8(path));
    // The name is tested first, so that a refused name does not leave a new empty key behind.
    // After addKey succeeds, findKey cannot return null, as both use the same normalised path.
    if (hasControlCharacter(name) || !addKey(path))
        return false;
    Key* key = findKey(p);
    const std::string n = ansiToUtf8(name);
    const std::string text = (n.empty() ? std::string("@") : quote(n)) + '=' + data;
    for (Value& value : key->values) {
        if (equalNoCase(value.name, n)) {
            value.text = text;
            return true;
        }
    }
    key->values.push_back(Value{n, text});
    return true;
}

bool RegistryFile::setDword(const std::string& path, const std::string& name, std::uint32_t value)
{
    char buf[16];
    // 80 becomes "dword:00000050": 14 characters and the terminating zero, within buf.
    std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(value));
    return setValue(path, name, buf);
}

std::string RegistryFile::stringData(const std::string& ansi) const
{
    // Zero bytes count as control characters too, so a text containing one is stored in full as
    // bytes, although readString returns just the part before it.
    if (!hasControlCharacter(ansi)) {
        return quote(ansiToUtf8(ansi));
    }
    // A line break inside a quoted text would end the line and let the rest
    // of the text read as further values: such texts are stored as bytes.
    const std::string bytes =
        encoding_ == Encoding::Utf16
            ? toLittleEndian(utf8ToUtf16(ansiToUtf8(ansi))) + std::string(2, '\0')
            : ansi + std::string(1, '\0');
    // "A", line feed, "B" gives "hex(1):41,0a,42,00" in an ANSI file and
    // "hex(1):41,00,0a,00,42,00,00,00" in a UTF-16 file.
    return "hex(1):" + hexList(bytes);
}

bool RegistryFile::setString(const std::string& path, const std::string& name,
                             const std::string& text)
{
    return setValue(path, name, stringData(text));
}

// Leaves the key in place even when its last value goes. False means that there was nothing to
// remove.
bool RegistryFile::removeValue(const std::string& path, const std::string& name)
{
    Key* key = findKey(normalisePath(ansiToUtf8(path)));
    if (key == nullptr)
        return false;
    const std::string n = ansiToUtf8(name);
    for (auto it = key->values.begin(); it != key->values.end(); ++it) {
        if (equalNoCase(it->name, n)) {
            key->values.erase(it);
            return true;
        }
    }
    return false;
}
