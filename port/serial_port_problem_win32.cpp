// Windows: the text names the device the port leads to (QueryDosDevice) and
// the system's message for the error.
#include "port/serial_port_problem.h"

#include <windows.h>

#include <vector>

namespace {

std::string utf8FromWide(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::string();
    std::string out(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], length, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(length - 1));
    return out;
}

std::string systemText(DWORD error)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? utf8FromWide(buffer) : std::string();
    if (buffer != nullptr)
        LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == '.' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        text = "system error " + std::to_string(error);
    return " (" + text + ")";
}

}  // namespace

std::string portOpenProblem(const std::string& portName, std::uint32_t lastError)
{
    std::vector<wchar_t> target(1024, L'\0');
    const std::wstring name(portName.begin(), portName.end());
    if (QueryDosDeviceW(name.c_str(), target.data(), static_cast<DWORD>(target.size())) == 0)
        return "the system knows no such port" + systemText(lastError);
    const std::string leadsTo = "it leads to " + utf8FromWide(target.data());
    switch (lastError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return leadsTo + ", which is missing" + systemText(lastError);
    case ERROR_ACCESS_DENIED:
        // Windows refuses a port that another program holds with this error.
        return leadsTo + ", which is in use by another program or refused" + systemText(lastError);
    default:
        return leadsTo + systemText(lastError);
    }
}
