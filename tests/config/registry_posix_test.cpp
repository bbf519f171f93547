// The registry file of the prefix: what regedit exports reads back, broken
// files read as missing values, and writers keep everything they did not change.
#include "config/registry.h"

#include "prefix_fixture.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

const char kHeader[] = "REGEDIT4\r\n\r\n";
const char kSection[] = "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\TSPINTERFACE\\ZervalisK2]\r\n";

// Builds the bytes of a UTF-16 file: the byte order mark FF FE, then each unit with its low byte
// first, so U+65E5 becomes E5 65.
std::string utf16le(const std::u16string& text)
{
    std::string bytes("\xFF\xFE", 2);
    for (char16_t u : text) {
        bytes += static_cast<char>(u & 0xFF);
        bytes += static_cast<char>(u >> 8);
    }
    return bytes;
}

// Both helpers open the key anew on each call, so a test sees what a new reader finds and does not
// depend on the writer's handle. A key that does not open reads like a missing value.
class PrefixRegistry : public PrefixTest {
protected:
    std::optional<std::uint32_t> lineCount() const
    {
        return RegistryKey::openForReading(kConfigKey).readDword("NumLines");
    }
    std::optional<std::string> line0() const
    {
        return RegistryKey::openForReading(kConfigKey).readString("Line0", 256);
    }
};

// The values cover several ways an export writes data. Digits of a dword are hexadecimal, so
// 0000000a is 10. In a text, a backslash before a quote or another backslash is dropped. hex(4)
// lists the bytes of a dword lowest first, so 01,00,00,00 is 1. hex(1) is a text given as bytes,
// and its closing zero is not part of the result.
TEST_F(PrefixRegistry, ReadsWhatRegeditExports)
{
    writeFile("system.reg",
              std::string(kHeader) +
                  "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\TSPINTERFACE\\ZervalisK2]\r\n"
                  "\"NumLines\"=dword:0000000a\r\n"
                  "\"Line0\"=\"Off\\\"ice\\\\2,COM2,21,9600,8N1,0\"\r\n"
                  "\"Trace\"=hex(4):01,00,00,00\r\n"
                  "\"Raw\"=hex(1):41,42,00\r\n\r\n");
    // Key and value names compare without regard to case.
    const RegistryKey key =
        RegistryKey::openForReading("software\\microsoft\\tspinterface\\zervalisk2");
    ASSERT_TRUE(key.isOpen());
    EXPECT_FALSE(key.isWritable());
    EXPECT_EQ(key.readDword("numlines"), 10u);
    EXPECT_EQ(key.readString("LINE0", 256), "Off\"ice\\2,COM2,21,9600,8N1,0");
    EXPECT_EQ(key.readDword("Trace"), 1u);
    EXPECT_EQ(key.readString("Raw", 256), "AB");
    // Wrong types read as missing.
    EXPECT_FALSE(key.readString("NumLines", 256));
    EXPECT_FALSE(key.readDword("Line0"));
    EXPECT_FALSE(key.readDword("Absent"));
}

// U+00FC fits in a single byte and comes back as FC; the two characters of Line1 do not, and each
// yields one question mark, not one per byte.
TEST_F(PrefixRegistry, ReadsAUtf16ExportOfCurrentWindows)
{
    writeFile("system.reg",
              utf16le(u"Windows Registry Editor Version 5.00\r\n\r\n"
                      u"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\TSPINTERFACE\\ZervalisK2]\r\n"
                      u"\"NumLines\"=dword:00000001\r\n"
                      u"\"Line0\"=\"B\u00fcro,COM1,0\"\r\n"
                      u"\"Line1\"=\"\u65e5\u672c,COM1,0\"\r\n"));
    EXPECT_EQ(lineCount(), 1u);
    EXPECT_EQ(line0(), "B\xfcro,COM1,0");  // in the ANSI code page
    // Characters outside the code page read as '?', as Windows' ANSI calls give them.
    EXPECT_EQ(RegistryKey::openForReading(kConfigKey).readString("Line1", 256), "??,COM1,0");
}

// A file and what must be read from it, where nullopt means that the value counts as missing. Both
// values are checked in every case, so damage to one also shows whether it spread to the other.
struct BrokenFile {
    const char* what;
    std::string bytes;
    std::optional<std::uint32_t> count;
    std::optional<std::string> line0;
};

// Damage inside a value costs only that value. A text cut off in Line0 leaves the NumLines before
// it at 2, and junk lines do not stop the NumLines after them from reading as 3. Without a file
// header or a whole key line, though, the values that follow belong to no key and are missing.
TEST_F(PrefixRegistry, BrokenFilesGiveMissingValuesNotCrashes)
{
    const std::string ok = std::string(kHeader) + kSection;
    const BrokenFile cases[] = {
        {"no file at all", "", std::nullopt, std::nullopt},
        {"garbage",
         std::string("\x7f"
                     "ELF\x02\x01\x00\xff\xfe[\"\"=",
                     12),
         std::nullopt, std::nullopt},
        {"no header", std::string(kSection) + "\"NumLines\"=dword:00000001\r\n", std::nullopt,
         std::nullopt},
        {"truncated inside a text", ok + "\"NumLines\"=dword:00000002\r\n\"Line0\"=\"Off", 2u,
         std::nullopt},
        {"truncated inside a name", ok + "\"NumLines\"=dword:00000002\r\n\"Lin", 2u, std::nullopt},
        {"truncated inside a header", ok + "\"NumLines\"=dword:00000002\r\n[HKEY_LOC", 2u,
         std::nullopt},
        {"dword too long", ok + "\"NumLines\"=dword:000000001\r\n", std::nullopt, std::nullopt},
        {"dword not hex", ok + "\"NumLines\"=dword:0000000g\r\n", std::nullopt, std::nullopt},
        {"dword empty", ok + "\"NumLines\"=dword:\r\n", std::nullopt, std::nullopt},
        {"hex dword of 3 bytes", ok + "\"NumLines\"=hex(4):01,00,00\r\n", std::nullopt,
         std::nullopt},
        {"text with trailing junk", ok + "\"Line0\"=\"A,COM1,1\"x\r\n", std::nullopt, std::nullopt},
        {"text as hex(2)", ok + "\"Line0\"=hex(2):41,00\r\n", std::nullopt, std::nullopt},
        {"broken hex text", ok + "\"Line0\"=hex(1):4\r\n", std::nullopt, std::nullopt},
        {"value before any key",
         std::string(kHeader) + "\"NumLines\"=dword:00000001\r\n" + kSection, std::nullopt,
         std::nullopt},
        {"values under a broken header",
         std::string(kHeader) +
             "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\TSPINTERFACE\\ZervalisK2\r\n"
             "\"NumLines\"=dword:00000001\r\n",
         std::nullopt, std::nullopt},
        {"lone surrogate in UTF-16", utf16le(u"REGEDIT4\r\n[x]\r\n\"a\"=\"\xd800\"\r\n"),
         std::nullopt, std::nullopt},
        {"UTF-16 with an odd byte", utf16le(u"REGEDIT4\r\n") + "x", std::nullopt, std::nullopt},
        // Lines that say nothing are skipped; the next good line still counts.
        {"junk lines among values",
         ok + "junk\r\n=\r\n\"\"\r\n\"Line0\"\r\n\"NumLines\"=dword:00000003\r\n", 3u,
         std::nullopt},
        {"later duplicate wins",
         ok + "\"NumLines\"=dword:00000001\r\n\r\n" + kSection + "\"NUMLINES\"=dword:00000004\r\n",
         4u, std::nullopt},
        {"LF line ends",
         "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\TSPINTERFACE\\ZervalisK2]\n"
         "\"Line0\"=\"A,COM1,1\"\n",
         std::nullopt, "A,COM1,1"},
    };
    for (const BrokenFile& c : cases) {
        // Each case is written over the same file, so the reads depend on the change being noticed
        // and not on an earlier parse.
        writeFile("system.reg", c.bytes);
        EXPECT_EQ(lineCount(), c.count) << c.what;
        EXPECT_EQ(line0(), c.line0) << c.what;
    }
}

// Adds one value and replaces another in a key that stands between two others. The surrounding
// sections are then searched for as exact bytes, so even the line break inside the hex(7) value
// and the order of the values have to survive.
TEST_F(PrefixRegistry, WritersKeepEveryOtherKeyAndValueAsItStood)
{
    const std::string others = "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
                               "@=\"default\"\r\n"
                               "\"Path\"=hex(2):25,00,50,00,41,00,54,00,48,00,25,00,00,00\r\n"
                               "\"List\"=hex(7):41,00,00,00,42,00,00,00,\\\r\n"
                               "  00,00\r\n"
                               "\"Bin\"=hex:de,ad,be,ef\r\n";
    const std::string sibling = "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\TSPINTERFACE\\Other]\r\n"
                                "\"NumLines\"=dword:00000007\r\n";
    writeFile("system.reg", std::string(kHeader) + others + "\r\n" + kSection +
                                "\"Trace\"=dword:00000001\r\n"
                                "\"Line0\"=\"Old,COM1,1\"\r\n\r\n" +
                                sibling);

    RegistryKey key = RegistryKey::create(kConfigKey);
    ASSERT_TRUE(key.isWritable());
    ASSERT_TRUE(key.writeDword("NumLines", 2));
    // Names match without regard to case, so this replaces Line0 and does not add a second value
    // beside it.
    ASSERT_TRUE(key.writeString("line0", "New,COM2,2"));

    const std::string file = readFile("system.reg");
    // An rfind that may only look at position 0 tests whether the file begins with the header.
    EXPECT_EQ(file.rfind(kHeader, 0), 0u);
    EXPECT_NE(file.find(others), std::string::npos) << file;
    EXPECT_NE(file.find(sibling), std::string::npos) << file;
    EXPECT_NE(file.find("\"Trace\"=dword:00000001\r\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("Old,COM1,1"), std::string::npos) << file;
    EXPECT_EQ(lineCount(), 2u);
    EXPECT_EQ(line0(), "New,COM2,2");
    EXPECT_FALSE(exists("system.reg.new." + std::to_string(getpid())));
}

TEST_F(PrefixRegistry, AHexValueCutShortDoesNotSwallowTheValueWrittenAfterIt)
{
    // The last value of the key ends in a continuation backslash with no
    // line to continue; a value appended behind it must stay a value.
    writeFile("system.reg", std::string(kHeader) + kSection + "\"Bin\"=hex:01,\\\r\n\r\n");
    RegistryKey key = RegistryKey::create(kConfigKey);
    ASSERT_TRUE(key.writeString("Line0", "A,COM1,1"));
    ASSERT_TRUE(key.writeDword("NumLines", 1));
    EXPECT_EQ(line0(), "A,COM1,1");
    EXPECT_EQ(lineCount(), 1u);
    // The bytes up to the last comma stay as they were; only the backslash that would join the
    // next line is gone.
    EXPECT_NE(readFile("system.reg").find("\"Bin\"=hex:01,\r\n"), std::string::npos);
}

TEST_F(PrefixRegistry, AUtf16FileStaysUtf16WithEveryCharacterKept)
{
    const std::u16string other =
        u"[HKEY_CURRENT_USER\\Software\\\u65e5\u672c]\r\n\"\u540d\"=\"\u5024\"\r\n";
    writeFile("system.reg", utf16le(u"Windows Registry Editor Version 5.00\r\n\r\n" + other));

    RegistryKey key = RegistryKey::create(kConfigKey);
    // The text is given in the ANSI code page but lands in a UTF-16 file, so it is converted on
    // the way in and back again by line0.
    ASSERT_TRUE(key.writeString("Line0", "B\xfcro\r\n,COM1,0"));
    const std::string file = readFile("system.reg");
    EXPECT_EQ(file.rfind(utf16le(u"Windows Registry Editor Version 5.00\r\n"), 0), 0u);
    // The byte order mark stands only at the start of the file, so it is taken off the section
    // before searching for it.
    EXPECT_NE(file.find(utf16le(other).substr(2)), std::string::npos);
    EXPECT_EQ(line0(), "B\xfcro\r\n,COM1,0");
}

TEST_F(PrefixRegistry, TextsRoundTripWithEscapesAndLineBreaks)
{
    RegistryKey key = RegistryKey::create(kConfigKey);
    // The first text ends in a backslash: written unescaped, it would turn the closing quote into
    // part of the text. The empty text must come back as a value, not as a missing one.
    const std::string texts[] = {"a\\b\"c\\", "", "\x80\x81\xff", "x=\"y\"", "tab\there"};
    for (const std::string& t : texts) {
        ASSERT_TRUE(key.writeString("Line0", t));
        EXPECT_EQ(line0(), t);
    }
    // A line break in a text must not end the value's line in the file, or the
    // rest of the text would read as values of its own.
    ASSERT_TRUE(key.writeDword("NumLines", 1));
    // Written as it stands, this text would close its own quote and add a line setting NumLines to
    // 9. The count of 1 stored just before is what would reveal it.
    const std::string injected = "A,COM1,1\"\r\n\"NumLines\"=dword:00000009\r\n\"x\"=\"";
    ASSERT_TRUE(key.writeString("Line0", injected));
    EXPECT_EQ(line0(), injected);
    EXPECT_EQ(lineCount(), 1u);
    // Names the file cannot hold are refused.
    EXPECT_FALSE(key.writeDword("Bad\nName", 1));
    // A closing bracket and a line break in a key name would end the header line and start
    // another, so no open key comes back.
    EXPECT_FALSE(RegistryKey::create("Software\\Bad]\r\n[Key").isOpen());
}

// create makes the key when it is missing, while the two open calls need it to be there. A handle
// for reading then refuses to write or delete, and the count still at 1 shows that nothing slipped
// through.
TEST_F(PrefixRegistry, AccessFollowsHowTheKeyWasOpened)
{
    EXPECT_FALSE(RegistryKey::openForReading(kConfigKey).isOpen());
    EXPECT_FALSE(RegistryKey::openForWriting(kConfigKey).isOpen());
    EXPECT_FALSE(exists("system.reg"));  // opening creates nothing

    RegistryKey created = RegistryKey::create(kConfigKey);
    ASSERT_TRUE(created.isWritable());
    ASSERT_TRUE(created.writeDword("NumLines", 1));

    RegistryKey reader = RegistryKey::openForReading(kConfigKey);
    ASSERT_TRUE(reader.isOpen());
    EXPECT_FALSE(reader.writeDword("NumLines", 5));
    EXPECT_FALSE(reader.writeString("Line0", "x"));
    EXPECT_FALSE(reader.deleteValue("NumLines"));
    EXPECT_EQ(reader.readDword("NumLines"), 1u);

    // A key below the configuration key exists implicitly for its parents.
    RegistryKey parent = RegistryKey::openForWriting("Software\\Microsoft\\TSPINTERFACE");
    ASSERT_TRUE(parent.isWritable());
    EXPECT_FALSE(parent.deleteSubkey("Absent"));
    EXPECT_TRUE(parent.deleteSubkey("zervalisk2"));
    EXPECT_FALSE(RegistryKey::openForReading(kConfigKey).isOpen());
    // The key deleted under an open handle takes no more values.
    EXPECT_FALSE(created.writeDword("NumLines", 2));
    // The reader was opened before the deletion, yet it no longer finds the value: a handle does
    // not keep the contents from the time of opening.
    EXPECT_EQ(reader.readDword("NumLines"), std::nullopt);

    // A default-constructed handle belongs to no key; reads give nothing and writes return false.
    RegistryKey closed;
    EXPECT_FALSE(closed.readDword("NumLines"));
    EXPECT_FALSE(closed.writeDword("NumLines", 1));
}

TEST_F(PrefixRegistry, DeletingValuesAndKeys)
{
    // Creates the subkey first, then goes back to the key itself. The subkey is what makes the
    // first deletion of ZervalisK2 below fail.
    RegistryKey key = RegistryKey::create(kConfigKey + std::string("\\Sub"));
    key = RegistryKey::create(kConfigKey);
    ASSERT_TRUE(key.writeDword("NumLines", 1));
    EXPECT_TRUE(key.deleteValue("NUMLINES"));
    EXPECT_FALSE(key.deleteValue("NumLines"));

    // Like RegDeleteKey: a key with subkeys stays.
    RegistryKey parent = RegistryKey::openForWriting("Software\\Microsoft\\TSPINTERFACE");
    EXPECT_FALSE(parent.deleteSubkey("ZervalisK2"));
    // The result is not looked at here, but the deletion after it succeeds only if this one did.
    RegistryKey::openForWriting(kConfigKey).deleteSubkey("Sub");
    EXPECT_TRUE(parent.deleteSubkey("ZervalisK2"));
}

// The text has no registry header, so create must already refuse. A handle that could be written
// through might replace the notes on its first save.
TEST_F(PrefixRegistry, AFileThatIsNoRegistryIsNeverOverwritten)
{
    const std::string notes = "These are my notes, not a registry.\n";
    writeFile("system.reg", notes);
    EXPECT_FALSE(RegistryKey::create(kConfigKey).isOpen());
    EXPECT_EQ(readFile("system.reg"), notes);
}

TEST_F(PrefixRegistry, ConcurrentWritersLoseNoValue)
{
    // openForWriting creates nothing, so the key must exist before the threads open it.
    ASSERT_TRUE(RegistryKey::create(kConfigKey).isWritable());
    std::vector<std::thread> writers;
    // Every thread has its own handle and writes ten names of its own, V0_0 to V3_9 in all. If two
    // of them read the file, changed it and wrote it back without excluding each other, some of
    // the 40 values could be missing at the end.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t] {
            RegistryKey key = RegistryKey::openForWriting(kConfigKey);
            for (int i = 0; i < 10; ++i) {
                key.writeDword("V" + std::to_string(t) + "_" + std::to_string(i),
                               static_cast<std::uint32_t>(i));
            }
        });
    }
    for (std::thread& w : writers)
        w.join();
    const RegistryKey key = RegistryKey::openForReading(kConfigKey);
    for (int t = 0; t < 4; ++t) {
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(key.readDword("V" + std::to_string(t) + "_" + std::to_string(i)),
                      static_cast<std::uint32_t>(i));
        }
    }
}

// Two programs saving at once: each save replaces the file under the lock,
// so neither loses the other's values.
TEST_F(PrefixRegistry, TwoProcessesSavingAtOnceLoseNoValue)
{
    ASSERT_TRUE(RegistryKey::create(kConfigKey).isWritable());
    constexpr int kSaves = 40;
    std::vector<pid_t> children;
    for (const char* program : {"A", "B"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, which skips the exit handlers and buffered output
        // inherited from the parent. A test macro failing in the child would not reach the parent,
        // so a failed save ends the loop and is passed on as exit status 1.
        if (pid == 0) {
            RegistryKey key = RegistryKey::openForWriting(kConfigKey);
            bool ok = key.isWritable();
            for (int i = 0; i < kSaves && ok; ++i) {
                // Text and count go into the file as one save. The count is i + 1, so after the
                // last save, with i at 39, it must read 40.
                RegistryChanges save;
                save.setString(std::string(program) + std::to_string(i), program);
                save.setDword(std::string(program) + "Count", static_cast<std::uint32_t>(i + 1));
                ok = key.apply(save);
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    // Waiting for both children first means that the file is read only after the last save.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const RegistryKey key = RegistryKey::openForReading(kConfigKey);
    for (const char* program : {"A", "B"}) {
        EXPECT_EQ(key.readDword(std::string(program) + "Count"), std::uint32_t{kSaves});
        for (int i = 0; i < kSaves; ++i)
            EXPECT_EQ(key.readString(std::string(program) + std::to_string(i), 256), program);
    }
}

// All the changes of one save reach the file together; one that cannot be
// made leaves the file as it was.
TEST_F(PrefixRegistry, ASaveReplacesTheFileOnceAndAllOrNothing)
{
    RegistryKey key = RegistryKey::create(kConfigKey);
    ASSERT_TRUE(key.writeString("Keep", "me"));
    RegistryChanges save;
    // This change could be made by itself. That it is missing afterwards shows that changes are
    // not applied one by one until the bad name is met.
    save.setString("Line0", "A,COM1,1");
    save.setString("Bad\x01Name", "x");  // a name the file cannot hold
    EXPECT_FALSE(key.apply(save));
    EXPECT_FALSE(key.hasValue("Line0"));

    RegistryChanges good;
    good.setString("Line0", "A,COM1,1");
    good.setDword("NumLines", 1);
    good.deleteValue("Keep");
    EXPECT_TRUE(key.apply(good));
    EXPECT_EQ(line0(), "A,COM1,1");
    EXPECT_EQ(lineCount(), 1u);
    EXPECT_FALSE(key.hasValue("Keep"));
}

}  // namespace

namespace {

// The file is parsed once for many reads, yet a file that another program
// replaced or rewrote in place, even to the same size, is read again at once.
TEST_F(PrefixRegistry, ReadsAgainWhatAnotherProgramChanged)
{
    // Only the value differs between the files, and the values used are equally long, so the size
    // of the file gives no hint of a change.
    const auto withLine = [](const char* value) {
        return std::string(kHeader) + kSection + "\"Line0\"=\"" + value + "\"\r\n\r\n";
    };
    writeFile("system.reg", withLine("Desk1,COM1,21,9600,8N1,0"));
    EXPECT_EQ(line0(), "Desk1,COM1,21,9600,8N1,0");
    EXPECT_EQ(line0(), "Desk1,COM1,21,9600,8N1,0");

    // Replaced (a new file renamed over it), same size.
    writeFile("system.reg.new", withLine("Desk2,COM1,21,9600,8N1,0"));
    // The new file takes over the name, so a reader holding on to the old file or its parsed
    // contents would go on seeing Desk1.
    ASSERT_EQ(std::rename(path("system.reg.new").c_str(), path("system.reg").c_str()), 0);
    EXPECT_EQ(line0(), "Desk2,COM1,21,9600,8N1,0");

    // Rewritten in place, same size.
    writeFile("system.reg", withLine("Desk3,COM1,21,9600,8N1,0"));
    // writeFile truncated and refilled the same file, so neither its name, its identity nor its
    // size has changed; the reader has to notice the change by something else.
    EXPECT_EQ(line0(), "Desk3,COM1,21,9600,8N1,0");
}

}  // namespace
