#include "config/trace_log.h"

#include <windows.h>
#include <sddl.h>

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
