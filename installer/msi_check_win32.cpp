// zk2-msi-check.dll: the MSI's check of a desk's configuration, a custom
// action that Windows Installer calls with the installation's handle. It
// runs before the deferred action that writes the configuration (and so
// before anything is installed), checks the properties LINES and TRACE as
// zk2-register's "configure" will save them, and for a refused value writes
// the reason into the installation's log (an error message: in a silent
// installation only the log shows it, with /l*v) and fails the
// installation (1603). An exe custom action such as zk2-register has no way
// to write to that log.
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>

#include "installer/desk_values.h"

namespace {

// A property's value in UTF-8 (the console's commands take UTF-8).
std::string property(MSIHANDLE install, const wchar_t* name)
{
    DWORD length = 0;
    wchar_t none[1] = {L'\0'};
    if (MsiGetPropertyW(install, name, none, &length) != ERROR_MORE_DATA)
        return {};
    std::wstring value(length + 1, L'\0');
    length = static_cast<DWORD>(value.size());
    if (MsiGetPropertyW(install, name, &value[0], &length) != ERROR_SUCCESS)
        return {};
    value.resize(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, value.data(), static_cast<int>(value.size()), &text[0],
                            bytes, nullptr, nullptr);
    return text;
}

std::wstring wide(const std::string& utf8)
{
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &text[0],
                            length);
    return text;
}

// A text as a formatted string that shows it as it is: Windows Installer
// reads brackets and braces as its own ("[1]", "{...}"), which a line
// value may hold; "[\[]" and the like stand for the characters themselves.
std::string formattedLiterally(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '[' || c == ']' || c == '{' || c == '}')
            out += std::string("[\\") + c + "]";
        else
            out += c;
    }
    return out;
}

// Writes the reason as an error message of the installation: into its log,
// and in a dialog where the installation shows one.
void tellRefused(MSIHANDLE install, const std::string& reason)
{
    PMSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringW(record, 0,
                        wide(formattedLiterally("ZervalisK2: " + reason +
                                                " (the desk's configuration was refused)"))
                            .c_str());
    MsiProcessMessage(
        install, static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR), record);
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall ZK2CheckDesk(MSIHANDLE install)
{
    const std::string reason =
        deskValuesProblem(property(install, L"LINES"), property(install, L"TRACE"));
    if (reason.empty())
        return ERROR_SUCCESS;
    tellRefused(install, reason);
    return ERROR_INSTALL_FAILURE;
}
