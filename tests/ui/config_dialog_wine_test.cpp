// The configuration dialog of ZervalisK2.tsp under Wine, driven the way a
// user drives it. The program loads the library, opens the dialog through
// TUISPI_providerConfig and, from a timer that runs inside the dialog's own
// message loop, selects lines, types, chooses entries and presses buttons by
// sending the controls their messages. Message boxes that a button opens are
// read and closed from the same timer. The registry is checked afterwards.
//
//   config_dialog_wine_test <ZervalisK2.tsp> <screenshot.bmp>
//
// It saves a screenshot of the filled dialog as a BMP file. A plain program: it prints each
// failed check and exits non-zero when any failed.
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <cstring>
#include <string>

#include "tests/wine/wine_check.h"
#include "tests/wine/wine_registry.h"
#include <vector>

#include "ui/config_dialog_ids.h"
#include "zk2_version.h"

namespace {

const char kProvidersPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Providers";
const wchar_t kDialogCaption[] = L"" ZK2_DIALOG_CAPTION;
constexpr DWORD kDeadlineMs = 60000;

using TuiProviderFunction = LONG(WINAPI*)(void*, HWND, DWORD);

// --- registry -----------------------------------------------------------

// The provider's configuration, and the TSPINTERFACE key that holds it, are
// in the 64-bit view from either bitness; TAPI's provider list in the
// program's own.
REGSAM viewOf(const char* path)
{
    return std::string(path).rfind("Software\\Microsoft\\TSPINTERFACE", 0) == 0 ? KEY_WOW64_64KEY
                                                                                : 0;
}

void deleteKey(const char* path)
{
    RegDeleteKeyExA(HKEY_LOCAL_MACHINE, path, viewOf(path), 0);
}

void seedLines(DWORD count, const std::vector<std::pair<std::string, std::string>>& values)
{
    deleteKey(kConfigKeyPath);
    CHECK(writeConfiguration(count, values));
}

bool keyExists(const char* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | viewOf(path), &key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// "<missing>" when the value cannot be read as expected.
std::string readText(const char* name)
{
    char buffer[300] = {};
    DWORD size = sizeof buffer - 1;
    DWORD type = 0;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConfigKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS) {
        return "<missing>";
    }
    const LONG result =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ ? std::string(buffer) : "<missing>";
}

DWORD readCount()
{
    DWORD value = 0xFFFFFFFF;
    DWORD size = sizeof value;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConfigKeyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return value;
    RegQueryValueExA(key, "NumLines", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
}

// --- the dialog, seen from outside --------------------------------------

HWND dialog = nullptr;

HWND item(int id)
{
    return GetDlgItem(dialog, id);
}

std::string text(int id)
{
    char buffer[256] = {};
    GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
    return buffer;
}

std::string listEntry(int id, int index)
{
    char buffer[256] = {};
    if (SendMessageA(item(id), LB_GETTEXTLEN, index, 0) >= static_cast<LRESULT>(sizeof buffer))
        return "<long>";
    if (SendMessageA(item(id), LB_GETTEXT, index, reinterpret_cast<LPARAM>(buffer)) == LB_ERR)
        return "<none>";
    return buffer;
}

int listCount(int id)
{
    return static_cast<int>(SendMessageA(item(id), LB_GETCOUNT, 0, 0));
}
int listSelection(int id)
{
    return static_cast<int>(SendMessageA(item(id), LB_GETCURSEL, 0, 0));
}

std::string selectedEntry(int id)
{
    const int index = listSelection(id);
    return index < 0 ? std::string("<none>") : listEntry(id, index);
}

bool enabled(int id)
{
    return IsWindowEnabled(item(id)) != FALSE;
}

// What a click in a list does: the selection moves and the list tells its
// dialog.
void choose(int id, int index)
{
    SendMessageA(item(id), LB_SETCURSEL, index, 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(item(id)));
}

// Typing into an edit: the whole text is selected and replaced one
// character at a time, so the dialog sees one change per character.
void type(int id, const std::string& typed,
          const std::function<void(const std::string&)>& afterEach = {})
{
    SendMessageA(item(id), EM_SETSEL, 0, -1);
    SendMessageA(item(id), WM_CHAR, VK_BACK, 0);
    std::string soFar;
    for (char c : typed) {
        SendMessageA(item(id), WM_CHAR, static_cast<unsigned char>(c), 0);
        soFar += c;
        if (afterEach)
            afterEach(soFar);
    }
}

void press(int id)
{
    SendMessageA(item(id), BM_CLICK, 0, 0);
}

// --- message boxes --------------------------------------------------------

struct SeenBox {
    std::wstring caption;
    std::wstring text;
};
std::vector<SeenBox> seenBoxes;
bool expectingBox = false;

BOOL CALLBACK findMessageBox(HWND window, LPARAM found)
{
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    if (window != dialog && IsWindowVisible(window) && std::wcscmp(className, L"#32770") == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Reads and closes a message box that the dialog has opened, if any.
void closeMessageBox()
{
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findMessageBox, reinterpret_cast<LPARAM>(&box));
    if (!box)
        return;
    wchar_t caption[128] = {};
    wchar_t message[512] = {};
    GetWindowTextW(box, caption, 128);
    GetDlgItemTextW(box, 0xFFFF, message, 512);  // the message box's text
    seenBoxes.push_back({caption, message});
    CHECK(GetWindow(box, GW_OWNER) == dialog);  // the dialog owns its boxes
    SendMessageW(box, WM_COMMAND, IDOK, 0);
}

// Presses a button that opens a message box and returns what it showed.
SeenBox pressForMessage(int id)
{
    const std::size_t before = seenBoxes.size();
    expectingBox = true;
    press(id);
    expectingBox = false;
    if (seenBoxes.size() != before + 1)
        return {L"<no box>", L""};
    return seenBoxes.back();
}

// --- screenshot -------------------------------------------------------

// Copies the screen into a 24-bit BMP file. The test's driver script turns
// it into a PNG with ImageMagick once the program has ended.
void takeScreenshot(const std::string& bmpPath)
{
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    GdiFlush();
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = width;
    header.biHeight = height;  // bottom-up rows, as a BMP file stores them
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    const DWORD rowSize = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
    header.biSizeImage = rowSize * static_cast<DWORD>(height);

    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* pixels = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                                      DIB_RGB_COLORS, &pixels, nullptr, 0);
    bool copied = false;
    if (memory && bitmap && pixels) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        copied = BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY) != FALSE;
        GdiFlush();
        SelectObject(memory, previous);
    }
    if (copied) {
        BITMAPFILEHEADER file{};
        file.bfType = 0x4D42;  // "BM"
        file.bfOffBits = sizeof file + sizeof header;
        file.bfSize = file.bfOffBits + header.biSizeImage;
        if (FILE* out = std::fopen(bmpPath.c_str(), "wb")) {
            std::fwrite(&file, sizeof file, 1, out);
            std::fwrite(&header, sizeof header, 1, out);
            std::fwrite(pixels, header.biSizeImage, 1, out);
            std::fclose(out);
            std::printf("screenshot: %s\n", bmpPath.c_str());
        }
    } else {
        std::printf("screenshot: the screen could not be copied\n");
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// --- driving one dialog -------------------------------------------------

std::function<void()> script;
bool scriptDone = false;
int ticksShown = 0;
DWORD startTick = 0;

BOOL CALLBACK findDialog(HWND window, LPARAM)
{
    wchar_t caption[128] = {};
    GetWindowTextW(window, caption, 128);
    if (IsWindowVisible(window) && std::wcscmp(caption, kDialogCaption) == 0) {
        dialog = window;
        return FALSE;
    }
    return TRUE;
}

// Runs inside the dialog's message loop, and inside the loop of every
// message box the script opens.
void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD)
{
    if (GetTickCount() - startTick > kDeadlineMs) {
        std::printf("the dialog did not finish in time\n");
        ExitProcess(2);
    }
    if (expectingBox) {
        closeMessageBox();
        return;
    }
    if (scriptDone)
        return;
    if (!dialog)
        EnumThreadWindows(GetCurrentThreadId(), findDialog, 0);
    // A few ticks with the dialog on screen, so that it has painted itself.
    if (!dialog || ++ticksShown < 3)
        return;
    scriptDone = true;
    script();
}

// Opens the dialog through the given export and runs the script in it.
// Returns what the export returned.
LONG runDialog(TuiProviderFunction open, const std::function<void()>& steps,
               bool expectDialog = true)
{
    dialog = nullptr;
    script = steps;
    scriptDone = false;
    ticksShown = 0;
    startTick = GetTickCount();
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, onTimer);
    const LONG result = open(nullptr, nullptr, 1);
    KillTimer(nullptr, timer);
    CHECK(scriptDone == expectDialog);
    return result;
}

// --- the scenarios --------------------------------------------------------

void editAndSave(TuiProviderFunction providerConfig, const std::string& screenshot)
{
    // Line 1 has no value; lines 2 and 3 are left over from an earlier save.
    seedLines(2, {{"Line0", "Office,COM2,21,19200,7E1,5"},
                  {"Line2", "Stale,COM3,9,9600,8N1,"},
                  {"Line3", "Stale2,COM3,9,9600,8N1,"}});
    const LONG result = runDialog(providerConfig, [&] {
        // The first line is shown at once, the focus in the list of lines.
        CHECK(GetFocus() == GetDlgItem(dialog, kLinesList));
        CHECK(listCount(kLinesList) == 2);
        CHECK(listEntry(kLinesList, 0) == "Office");
        CHECK(listEntry(kLinesList, 1) == "Zervalis");
        CHECK(listSelection(kLinesList) == 0);
        CHECK(text(kNameEdit) == "Office");
        CHECK(selectedEntry(kPortList) == "COM2");
        CHECK(text(kNumberEdit) == "21");
        CHECK(selectedEntry(kBaudRateList) == "19200");
        CHECK(selectedEntry(kFormatList) == "7E1");
        CHECK(text(kSuffixEdit) == "5");
        CHECK(listCount(kPortList) == 3 && listCount(kBaudRateList) == 8 &&
              listCount(kFormatList) == 12);
        CHECK(listEntry(kFormatList, 11) == "7O2");
        CHECK(enabled(kTestButton) && enabled(kRemoveButton) && enabled(kOkButton));
        takeScreenshot(screenshot);

        // The line without a value reads as the default line.
        choose(kLinesList, 1);
        CHECK(text(kNameEdit) == "Zervalis");
        CHECK(selectedEntry(kPortList) == "COM1");
        CHECK(text(kNumberEdit) == "0");
        CHECK(selectedEntry(kBaudRateList) == "9600");
        CHECK(selectedEntry(kFormatList) == "8N1");
        CHECK(text(kSuffixEdit) == "");

        // Renamed as each character arrives, staying selected.
        type(kNameEdit, "Home", [](const std::string& soFar) {
            CHECK(listEntry(kLinesList, 1) == soFar);
            CHECK(listSelection(kLinesList) == 1);
        });
        CHECK(listEntry(kLinesList, 0) == "Office");
        choose(kPortList, 2);
        type(kNumberEdit, "4711");
        type(kSuffixEdit, "78");  // one character at most
        CHECK(text(kSuffixEdit) == "7");
        choose(kBaudRateList, 7);
        choose(kFormatList, 3);

        // Add names the new line after the names in use and selects it.
        press(kAddButton);
        CHECK(listCount(kLinesList) == 3);
        CHECK(listEntry(kLinesList, 2) == "Zervalis");
        CHECK(listSelection(kLinesList) == 2);
        CHECK(text(kNameEdit) == "Zervalis");
        CHECK(selectedEntry(kPortList) == "COM1");
        CHECK(text(kNumberEdit) == "");
        CHECK(GetFocus() == item(kNameEdit));

        // Back on the renamed line, its edits are still there.
        choose(kLinesList, 1);
        CHECK(text(kNameEdit) == "Home");
        CHECK(selectedEntry(kPortList) == "COM3");
        CHECK(text(kNumberEdit) == "4711");
        CHECK(selectedEntry(kBaudRateList) == "38400");
        CHECK(selectedEntry(kFormatList) == "8N2");

        // Remove the first line: the list selects its new first entry.
        choose(kLinesList, 0);
        press(kRemoveButton);
        CHECK(listCount(kLinesList) == 2);
        CHECK(listEntry(kLinesList, 0) == "Home");
        CHECK(listSelection(kLinesList) == 0);
        CHECK(text(kNameEdit) == "Home");
        press(kOkButton);
    });
    CHECK(result == 0);
    CHECK(readCount() == 2);
    CHECK(readText("Line0") == "Home,COM3,4711,38400,8N2,7");
    CHECK(readText("Line1") == "Zervalis,COM1,,,,");
    CHECK(readText("Line2") == "<missing>");
    CHECK(readText("Line3") == "<missing>");
}

void messagesAndCancel(TuiProviderFunction providerConfig)
{
    // COM8 is not mapped; COM1 leads to a telephone that answers.
    seedLines(2, {{"Line0", "First,COM8,1,9600,8N1,"}, {"Line1", "Second,COM1,2,9600,8N1,"}});
    const LONG result = runDialog(providerConfig, [] {
        const SeenBox help = pressForMessage(kHelpButton);
        CHECK(help.caption == L"Help Configuration");
        CHECK(help.text ==
              L"Connection to Tarvo PC-Interface:\n\tBaudrate:\t9600\n\tFormat:\t8N1\n\n"
              L"Connection to V.24 Interface:\n\t Compare adjustments of TSP with\n\t "
              L"ZervalisK2i/K5.");

        // The test checks the line that is selected, and its German texts keep
        // their umlauts.
        // COM8 is not on this machine: the line keeps it, marked.
        CHECK(selectedEntry(kPortList) == "COM8 (not present)");
        SeenBox test = pressForMessage(kTestButton);
        CHECK(test.caption == L"COM-Port");
        CHECK(test.text ==
              L"Der COM-Port konnte nicht ge\u00f6ffnet werden!\n"
              L"Bitte \u00fcberpr\u00fcfen Sie die Einstellungen und das Verbindungskabel.");
        choose(kLinesList, 1);
        test = pressForMessage(kTestButton);
        CHECK(test.caption == L"COM-Port");
        CHECK(test.text == L"\u00dcberpr\u00fcfung der Verbindung erfolgreich!");

        // Edits, then every line removed: the line controls and the test are
        // disabled, the edits empty.
        type(kNameEdit, "Changed");
        press(kRemoveButton);
        press(kRemoveButton);
        CHECK(listCount(kLinesList) == 0);
        CHECK(text(kNameEdit) == "" && text(kNumberEdit) == "" && text(kSuffixEdit) == "");
        for (int id : {kLinesList, kNameEdit, kPortList, kNumberEdit, kRemoveButton, kSuffixEdit,
                       kBaudRateList, kFormatList, kTestButton}) {
            CHECK(!enabled(id));
        }
        CHECK(enabled(kAddButton) && enabled(kOkButton) && enabled(kHelpButton) &&
              enabled(kCancelButton));
        press(kAddButton);
        CHECK(enabled(kTestButton) && enabled(kNameEdit) && enabled(kLinesList));
        // Cancel discards everything.
        press(kCancelButton);
    });
    CHECK(result == 0);
    CHECK(readCount() == 2);
    CHECK(readText("Line0") == "First,COM8,1,9600,8N1,");
    CHECK(readText("Line1") == "Second,COM1,2,9600,8N1,");
}

// Gives the configuration key a DACL from an SDDL text: "KR" lets everyone
// only read it, "KA" gives everyone full access again.
void setKeyAccess(const char* sddl)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kConfigKeyPath, 0, WRITE_DAC | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS) {
        CHECK(!"configuration key opened to change its access");
        return;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &descriptor,
                                                             nullptr)) {
        CHECK(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor) == ERROR_SUCCESS);
        LocalFree(descriptor);
    }
    RegCloseKey(key);
}

// A key that may only be read: the lines can be looked at, nothing else
// but Cancel works.
void readOnlyConfiguration(TuiProviderFunction providerConfig)
{
    seedLines(2, {{"Line0", "Office,COM2,21,19200,7E1,5"}, {"Line1", "Lab,COM3,22,9600,8N1,"}});
    setKeyAccess("D:P(A;;KR;;;WD)");
    runDialog(providerConfig, [] {
        CHECK(listCount(kLinesList) == 2);
        CHECK(enabled(kLinesList) && enabled(kCancelButton));
        for (int id : {kNameEdit, kPortList, kNumberEdit, kAddButton, kRemoveButton, kBaudRateList,
                       kSuffixEdit, kFormatList, kHelpButton, kTestButton, kOkButton}) {
            CHECK(!enabled(id));
        }
        choose(kLinesList, 1);
        CHECK(text(kNameEdit) == "Lab");
        CHECK(selectedEntry(kPortList) == "COM3");
        press(kCancelButton);
    });
    setKeyAccess("D:P(A;;KA;;;WD)");
    CHECK(readText("Line1") == "Lab,COM3,22,9600,8N1,");
}

void emptyConfigurationSavesNoLines(TuiProviderFunction providerConfig)
{
    seedLines(1, {{"Line0", "Only,COM1,1"}});
    runDialog(providerConfig, [] {
        press(kRemoveButton);
        press(kOkButton);
    });
    CHECK(readCount() == 0);
    CHECK(readText("Line0") == "<missing>");
}

void setProviderList(const std::vector<std::string>& fileNames)
{
    deleteKey(kProvidersPath);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kProvidersPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        CHECK(!"provider list key created");
        return;
    }
    const DWORD count = static_cast<DWORD>(fileNames.size());
    RegSetValueExA(key, "NumProviders", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count),
                   sizeof count);
    for (DWORD i = 0; i < count; ++i) {
        const std::string name = "ProviderFileName" + std::to_string(i);
        const std::string id = "ProviderID" + std::to_string(i);
        const DWORD idValue = i + 1;
        RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(fileNames[i].c_str()),
                       static_cast<DWORD>(fileNames[i].size() + 1));
        RegSetValueExA(key, id.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&idValue),
                       sizeof idValue);
    }
    RegCloseKey(key);
}

// What this system's tapi32 answers for a list of the fixed size alone.
LONG systemProviderListResult()
{
    HMODULE tapi = LoadLibraryA("tapi32.dll");
    if (!tapi)
        return static_cast<LONG>(0x80000048);
    using GetList = LONG(WINAPI*)(DWORD, void*);
    const auto getList = reinterpret_cast<GetList>(
        reinterpret_cast<void (*)()>(GetProcAddress(tapi, "lineGetProviderList")));
    DWORD list[6] = {sizeof list};
    const LONG result = getList ? getList(0x00020000, list) : static_cast<LONG>(0x80000048);
    FreeLibrary(tapi);
    return result;
}

// Installation consults tapi32's provider list. Where that list works (it
// reads the registry's telephony providers), a listed provider refuses a
// second instance and an unlisted one shows the dialog; where tapi32 fails
// (Wine's is a stub), its error comes back unchanged and no dialog appears.
void installAndRemove(TuiProviderFunction install, TuiProviderFunction remove)
{
    seedLines(1, {{"Line0", "Only,COM1,1"}});
    setProviderList({"unimdm.tsp", "C:\\Windows\\System32\\ZERVALISK2.TSP"});
    const LONG listResult = systemProviderListResult();
    std::printf("lineGetProviderList: 0x%08lX\n", static_cast<unsigned long>(listResult));
    if (listResult != 0) {
        CHECK(runDialog(
                  install, [] { press(kCancelButton); }, false) == listResult);
    } else {
        CHECK(runDialog(
                  install, [] { press(kCancelButton); }, false) == static_cast<LONG>(0x80000056));
        setProviderList({"unimdm.tsp"});
        CHECK(runDialog(install, [] { press(kCancelButton); }) == 0);
    }

    CHECK(remove(nullptr, nullptr, 1) == 0);
    CHECK(!keyExists(kConfigKeyPath));
    CHECK(keyExists("Software\\Microsoft\\TSPINTERFACE"));
    CHECK(remove(nullptr, nullptr, 1) == 0);  // nothing left to delete
    deleteKey(kProvidersPath);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::printf("usage: config_dialog_wine_test <ZervalisK2.tsp> <screenshot.bmp>\n");
        return 2;
    }
    HMODULE library = LoadLibraryA(windowsPath(argv[1]).c_str());
    if (!library) {
        std::printf("cannot load %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    const auto find = [library](const char* name) {
        return reinterpret_cast<TuiProviderFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
    };
    const TuiProviderFunction providerConfig = find("TUISPI_providerConfig");
    const TuiProviderFunction install = find("TUISPI_providerInstall");
    const TuiProviderFunction remove = find("TUISPI_providerRemove");
    CHECK(providerConfig && install && remove);
    if (providerConfig && install && remove) {
        editAndSave(providerConfig, windowsPath(argv[2]));
        messagesAndCancel(providerConfig);
        emptyConfigurationSavesNoLines(providerConfig);
        readOnlyConfiguration(providerConfig);
        installAndRemove(install, remove);
    }
    deleteKey(kConfigKeyPath);
    FreeLibrary(library);
    return checkFailures() == 0 ? 0 : 1;
}
