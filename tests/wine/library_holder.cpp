// Windows test program: keeps libraries loaded, as the telephony service
// keeps a provider it has loaded, so that the installer meets files it can
// neither overwrite nor delete. Loads every argument, prints "loaded" and
// waits until its standard input ends (or two minutes have passed).
// Exit code 0 when every library was loaded.

#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (LoadLibraryA(argv[i]) == nullptr) {
            std::printf("cannot load %s (error %lu)\n", argv[i], GetLastError());
            return 1;
        }
    }
    std::printf("loaded\n");
    std::fflush(stdout);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char byte;
    DWORD read = 0;
    const DWORD begun = GetTickCount();
    while (GetTickCount() - begun < 120000 && ReadFile(input, &byte, 1, &read, nullptr) &&
           read > 0) {
    }
    return 0;
}
