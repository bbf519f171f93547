// The connection test through the Windows serial code under Wine, with COM1
// mapped to a pseudo-terminal whose far side answers every line. A plain
// program: it prints each failed check and exits non-zero when any failed.
#include <windows.h>

#include <cstdio>

#include "ui/connection_test.h"
#include "port/serial_port.h"

namespace {

int failures = 0;

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        const DWORD started = GetTickCount();                                                      \
        const bool passed = (cond);                                                                \
        std::printf("%5lu ms  %s\n", GetTickCount() - started, #cond);                             \
        if (!passed) {                                                                             \
            std::printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                   \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

bool runningOnWine()
{
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace

int main()
{
    CHECK(testConnection("COM1", "9600", "8N1") == kConnectionAnswered);
    CHECK(testConnection("COM1", "1200", "7E2") == kConnectionAnswered);
    // Ports that do not exist, or that a line holds open.
    CHECK(testConnection("COM7", "9600", "8N1") == kConnectionPortFailed);
    CHECK(testConnection("LPT1", "9600", "8N1") == kConnectionPortFailed);
    // Windows opens a COM port for one user at a time; Wine does not, so
    // there the port an open line holds can be opened a second time.
    if (!runningOnWine()) {
        SerialPort line("COM1");
        CHECK(line.isOpen());
        CHECK(testConnection("COM1", "9600", "8N1") == kConnectionPortFailed);
    }
    // Released again after every test.
    CHECK(testConnection("COM1", "9600", "8N1") == kConnectionAnswered);
    std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
    return failures == 0 ? 0 : 1;
}
