// Windows test program: holds files as the system holds a library that a
// process has loaded (the telephony service its provider): they can be
// renamed but not overwritten. With the read-only attribute, which the
// caller sets, they cannot be deleted either, as a loaded library cannot.
// Opens every argument, prints "held" and waits until its standard input
// ends. Exit code 0 when every file was opened.

#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const HANDLE file = CreateFileA(argv[i], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            std::printf("cannot open %s (error %lu)\n", argv[i], GetLastError());
            return 1;
        }
    }
    std::printf("held\n");
    std::fflush(stdout);
    char byte;
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr) && read > 0) {
    }
    return 0;
}
