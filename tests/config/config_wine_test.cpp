// The Windows code of the configuration store against Wine's real registry,
// string table and drive C:. A plain program: it prints each failed check
// and exits non-zero when any failed.
#include "config/line_settings.h"
#include "config/registry.h"
#include "config/string_resources.h"
#include "config/trace_log.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/wine/wine_check.h"

namespace {

// The tests work in a key of their own, apart from the provider's settings. Store sits below a
// parent so that deleteSubkey can be tried on it and the parent removed afterwards.
const char kTestParent[] = "Software\\ZervalisK2Tests";
const char kTestKey[] = "Software\\ZervalisK2Tests\\Store";

// The steps build on each other: the lines written first are the stale values that the shorter
// save removes, and the reader then sees what that save left.
void registryValues()
{
    RegistryKey key = RegistryKey::create(kTestKey);
    CHECK(key.isWritable());
    CHECK(key.writeDword("NumLines", 2));
    // Value names are matched without regard to case, as the registry does.
    CHECK(key.readDword("numlines") == 2u);
    CHECK(key.writeString("Line0", "Office,COM2,21,9600,8N1,0"));
    CHECK(key.readString("LINE0", 256) == std::string("Office,COM2,21,9600,8N1,0"));
    // The limit of 256 includes the terminator: 255 letters and a NUL just fit, 256 letters make
    // 257 and are refused instead of cut.
    CHECK(key.writeString("Line1", std::string(255, 'a')));
    CHECK(key.readString("Line1", 256) == std::string(255, 'a'));
    CHECK(key.writeString("Line2", std::string(256, 'a')));
    CHECK(!key.readString("Line2", 256));     // too long
    CHECK(!key.readString("NumLines", 256));  // wrong type
    CHECK(!key.readDword("Line0"));
    CHECK(!key.readDword("Absent"));

    // Saving fewer lines removes the stale values.
    CHECK(writeLines(key, "NumLines", {LineSettings::parse("Lab,COM3,22")}));
    CHECK(readLineCount(key, "NumLines") == 1u);
    // The parsed text gave just three fields; the stored one is complete, with 9600 and 8N1 filled
    // in and the last field empty.
    CHECK(readLineText(key, 0) == std::string("Lab,COM3,22,9600,8N1,"));
    CHECK(!readLineText(key, 1));
    CHECK(!readLineText(key, 2));

    RegistryKey reader = RegistryKey::openForReading(kTestKey);
    CHECK(reader.isOpen() && !reader.isWritable());
    CHECK(!reader.writeDword("NumLines", 9));
    // Still 1, so the refused write of 9 changed nothing.
    CHECK(reader.readDword("NumLines") == 1u);

    CHECK(key.deleteValue("NumLines"));
    // Deleting a value that is no longer there reports failure.
    CHECK(!key.deleteValue("NumLines"));
    // Both handles to Store are closed before the key itself is deleted below.
    key.close();
    reader.close();

    RegistryKey parent = RegistryKey::openForWriting(kTestParent);
    CHECK(parent.isWritable());
    CHECK(parent.deleteSubkey("Store"));
    CHECK(!RegistryKey::openForReading(kTestKey).isOpen());
    parent.close();
    // The parent goes last, once its subkey is gone and its own handle is closed.
    RegistryKey::openForWriting("Software").deleteSubkey("ZervalisK2Tests");
}

void stringTable()
{
    const HINSTANCE self = GetModuleHandleA(nullptr);
// The table file is a list of ZK2_STRING entries, so this definition turns each entry into a check
// of its text in the resources. It has to be defined before the include and removed after it, so
// that the table can be expanded differently elsewhere.
#define ZK2_STRING(id, text) CHECK(loadStringResource(self, id) == std::string(text));
#include "config/string_resources_table.inc"
#undef ZK2_STRING
    // Here a limit cuts the text to its first 3 characters, where readString() refuses a value
    // that is too long.
    CHECK(loadStringResource(self, IDS_LINE_COUNT_VALUE, 3) == "Num");
    // An ID without a string gives an empty text, not an error.
    CHECK(loadStringResource(self, 6).empty());
}

std::string readBinary(const char* path)
{
    // Binary mode keeps the carriage returns that the trace check compares. A file that cannot be
    // opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The access list of a file as text (SDDL); empty when it cannot be read.
std::string accessList(const char* path)
{
    // `acl` points into the descriptor's memory, so the descriptor alone is freed.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL acl = nullptr;
    if (GetNamedSecurityInfoA(path, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &acl, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    char* text = nullptr;
    std::string result;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        // Copied before LocalFree, since the system allocated the text.
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

// Whether this Wine keeps the access list a file is created with: it does
// only where the file system takes its extended attributes.
bool keepsFileAccessLists()
{
    const char path[] = "C:\\zk2-acl-probe.tmp";
    // Same form as the trace file's list: protected against inheritance, with full access for the
    // system and the administrators.
    const char probe[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(probe, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    // CREATE_NEW fails when the file exists, so a probe left over from an interrupted run has to
    // go first.
    DeleteFileA(path);
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The file was opened without sharing, so it must be closed before DeleteFileA can remove it.
    CloseHandle(file);
    const bool kept = accessList(path) == probe;
    DeleteFileA(path);
    return kept;
}

// The trace file the provider created may be used by the system, the
// administrators and the telephony service's account only, whatever the
// folder would have handed down.
void traceFileAccess()
{
    // Printed before the decision to skip, so the output shows the list even where it is not
    // checked.
    const std::string list = accessList("C:\\TSPITrace.dat");
    std::printf("trace file access list: %s\n", list.c_str());
    if (!keepsFileAccessLists()) {
        std::printf("note: this Wine does not keep the access list a file is created with; "
                    "the trace file's list is not checked\n");
        return;
    }
    // An exact comparison of the text, so an additional entry or another order of entries fails as
    // well.
    CHECK(list == "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;NS)");
}

// Works on the provider's real configuration key, so the Trace value found there is remembered and
// put back.
void traceLog()
{
    const HINSTANCE self = GetModuleHandleA(nullptr);
    const std::string keyPath = loadStringResource(self, IDS_CONFIG_KEY_PATH);
    RegistryKey key = RegistryKey::create(keyPath);
    const std::optional<std::uint32_t> before = key.readDword("Trace");
    // The stored DWORD is read back as a signed level, so 0xFFFFFFFF becomes -1, which counts as
    // off.
    CHECK(key.writeDword("Trace", 0xFFFFFFFF));
    CHECK(readTraceLevel(self) == -1);
    CHECK(!isTraceOn(readTraceLevel(self)));
    CHECK(key.writeDword("Trace", 1));
    CHECK(readTraceLevel(self) == 1);
    // An absent value is deleted again instead of being written as 0, so the key ends up as it was
    // found.
    if (before) {
        key.writeDword("Trace", *before);
    } else {
        key.deleteValue("Trace");
    }

    // Starts without a file, so the content can be compared as a whole and the access list is the
    // one the provider gives a new file.
    DeleteFileA("C:\\TSPITrace.dat");
    writeTrace("COM1", "OK", 2, TRACE_RECEIVED);
    writeTrace("COM1", "\r\n", 2, TRACE_RECEIVED);
    writeTrace("COM1", "ATI0\r\n", 6, TRACE_WRITTEN);
    // The second call, a bare line end, leaves no entry. "OK" came without a line end and "ATI0"
    // with one, yet both entries end the same way.
    CHECK(readBinary("C:\\TSPITrace.dat") == "R: OK\r\r\nW: ATI0\r\r\n");
    traceFileAccess();
    DeleteFileA("C:\\TSPITrace.dat");
}

}  // namespace

// Each group runs even when an earlier one had failures; the exit code reflects the shared count.
int main()
{
    registryValues();
    stringTable();
    traceLog();
    return checkFailures() == 0 ? 0 : 1;
}
