#include "config/trace_log.h"

#include <windows.h>
#include <sddl.h>

#include <cstdio>

namespace {

// The access list a trace file gets when the provider creates it: it holds
// the numbers dialled and the callers' names, so only the system, the
// administrators and the account of the telephony service (Network Service)
// may use it; nothing is inherited from the folder. A file that exists keeps
// the list it has (the README's pre-create step sets this same list).
constexpr char kTraceFileAccess[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;NS)";

}  // namespace

std::string traceFilePath()
{
    return "C:\\TSPITrace.dat";
}

std::string oldTraceFilePath()
{
    return "C:\\TSPITrace.old";
}

namespace {

std::uint64_t fileTimeValue(const FILETIME& time)
{
    return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

}  // namespace

std::string formatTraceTime(std::chrono::system_clock::time_point time)
{
    // FILETIME counts 100 ns from 1601; the system clock counts from 1970.
    constexpr std::int64_t kEpochDifference = 116444736000000000LL;
    const std::int64_t ticks =
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count() *
            10 +
        kEpochDifference;
    FILETIME utcTime{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    FILETIME localTime{};
    if (!FileTimeToSystemTime(&utcTime, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &localTime))
        return "0000-00-00T00:00:00.000Z";
    // The zone's offset at that time, daylight saving included, in minutes.
    const std::int64_t difference =
        static_cast<std::int64_t>(fileTimeValue(localTime)) -
        static_cast<std::int64_t>(fileTimeValue(utcTime) / 10000 * 10000);
    const long offset = static_cast<long>(difference / 600000000LL);
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03u%c%02ld:%02ld", local.wYear,
                  local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  local.wMilliseconds, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

std::uint64_t traceFileSize(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return 0;
    return (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

namespace {

// The system's words for an error, with its number ("Access denied, error
// 5"): the diagnostic of a refused rename tells the administrator why.
std::string systemErrorText(DWORD error)
{
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<char*>(&buffer),
        0, nullptr);
    std::string text = length > 0 ? std::string(buffer, length) : std::string();
    if (buffer != nullptr)
        LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == '.' || text.back() == ' '))
        text.pop_back();
    const std::string number = "error " + std::to_string(error);
    return text.empty() ? number : text + ", " + number;
}

}  // namespace

bool replaceTraceFile(const std::string& from, const std::string& to, std::string& why)
{
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    why = systemErrorText(GetLastError());
    return false;
}

bool appendTraceBytes(const std::string& path, const std::string& bytes)
{
    // The security descriptor applies only when the file is created.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kTraceFileAccess, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        return false;  // never a file with the folder's access list
    }
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    // FILE_APPEND_DATA alone makes every write land at the end of the file;
    // the sharing flags let the file be copied or deleted while we trace.
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}
