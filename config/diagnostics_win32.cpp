// Windows: the Application event log, source "ZervalisK2". The installer
// registers the source with the library as its message file; each event's
// message in the table is its text as the one insertion string.
#include "config/diagnostics.h"

#include <windows.h>

#include <string>

namespace {

std::wstring wideFromUtf8(const std::string& text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

}  // namespace

void writeSystemLog(const Diagnostic& diagnostic)
{
    HANDLE source = RegisterEventSourceW(nullptr, L"ZervalisK2");
    if (source == nullptr)
        return;
    // The message IDs of the table carry the severity in their top bits
    // (messages.mc: Error 0x3, Warning 0x2, Informational 0x1).
    WORD type = EVENTLOG_INFORMATION_TYPE;
    DWORD severityBits = 0x40000000u;
    switch (severityOf(diagnostic.event)) {
    case DiagnosticSeverity::Error:
        type = EVENTLOG_ERROR_TYPE;
        severityBits = 0xC0000000u;
        break;
    case DiagnosticSeverity::Warning:
        type = EVENTLOG_WARNING_TYPE;
        severityBits = 0x80000000u;
        break;
    case DiagnosticSeverity::Information:
        break;
    }
    const DWORD eventId = static_cast<DWORD>(diagnostic.event) | severityBits;
    const std::wstring text = wideFromUtf8(diagnostic.text);
    LPCWSTR strings[] = {text.c_str()};
    ReportEventW(source, type, static_cast<WORD>(categoryOf(diagnostic.event)), eventId, nullptr, 1,
                 0, strings, nullptr);
    DeregisterEventSource(source);
}
