#include "config/trace_log.h"

#include <windows.h>

std::string traceFilePath()
{
    return "C:\\TSPITrace.dat";
}

bool appendTraceBytes(const std::string& path, const std::string& bytes)
{
    // FILE_APPEND_DATA alone makes every write land at the end of the file;
    // the sharing flags let the file be copied or deleted while we trace.
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}
