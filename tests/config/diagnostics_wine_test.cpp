// The Windows diagnostics against Wine: the message table in the module's
// resources gives each event's text and the categories' names, and reports
// go to the event source that the installer registers. The runner script
// checks on Wine's eventlog channel that ReportEventW was called with that
// source. A plain program: it prints each failed check and exits non-zero
// when any failed.
#include "config/diagnostics.h"
#include "port/serial_port.h"
#include "port/serial_port_problem.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/wine/wine_check.h"

namespace {

const wchar_t kSourceKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\ZervalisK2";

// What the installer writes, with this program as the message file.
void registerSource()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    HKEY key = nullptr;
    CHECK(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSourceKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &key, nullptr) == ERROR_SUCCESS);
    const DWORD bytes = static_cast<DWORD>((wcslen(self) + 1) * sizeof(wchar_t));
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    const DWORD categories = 4;
    RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<BYTE*>(self),
                   bytes);
    RegSetValueExW(key, L"CategoryMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<BYTE*>(self),
                   bytes);
    RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                   sizeof types);
    RegSetValueExW(key, L"CategoryCount", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&categories),
                   sizeof categories);
    RegCloseKey(key);
}

std::wstring message(DWORD id, const wchar_t* insertion)
{
    wchar_t buffer[512] = {};
    DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(insertion)};
    const DWORD flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                        (insertion ? 0 : FORMAT_MESSAGE_IGNORE_INSERTS);
    const DWORD n = FormatMessageW(flags, GetModuleHandleW(nullptr), id, 0, buffer, 512,
                                   reinterpret_cast<va_list*>(arguments));
    std::wstring text(buffer, n);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n'))
        text.pop_back();
    return text;
}

void messageTable()
{
    CHECK(message(1, nullptr) == L"Configuration");
    CHECK(message(2, nullptr) == L"Serial port");
    CHECK(message(3, nullptr) == L"Telephone");
    CHECK(message(4, nullptr) == L"Provider");
    // 104 is a warning of the configuration, as 303 is of the telephone.
    const DWORD ids[] = {0xC0000064, 0xC0000065, 0xC0000066, 0xC0000067, 0x80000068, 0xC00000C8,
                         0xC000012C, 0xC000012D, 0x4000012E, 0x8000012F, 0x40000190};
    for (DWORD id : ids)
        CHECK(message(id, L"Line2: port 'COM0' is not a COM port") ==
              L"Line2: port 'COM0' is not a COM port");
}

// A port the system does not know: the text says so with the system's own
// words for the error.
void portProblem()
{
    SerialPort port("COM199");
    CHECK(!port.isOpen());
    const std::string text = portOpenProblem("COM199", port.lastError());
    std::printf("COM199: %s\n", text.c_str());
    CHECK(text.rfind("the system knows no such port (", 0) == 0);
    CHECK(text.size() > 32);
}

}  // namespace

int main()
{
    registerSource();
    messageTable();
    portProblem();
    reportPortOpenFailed("COM7", "it leads to \\Device\\Serial6, which is missing");
    reportConnectionRestored("COM7");
    reportRequestUnanswered("Line0", "COM7", "lineMakeCall", 10);
    reportProviderStarted({"Line0 \"Desk\" on COM7"});
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSourceKey);
    return checkFailures() == 0 ? 0 : 1;
}
