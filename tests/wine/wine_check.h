// The check macro of the test programs of the Windows build (they run under
// Wine without a test framework): a failed check prints where and what, and
// counts; a program ends with `return checkFailures();`.
#pragma once

#include <cstdio>
#include <string>

inline int& checkFailureCount()
{
    static int count = 0;
    return count;
}

inline int checkFailures()
{
    std::printf("%s: %d failure(s)\n", checkFailureCount() == 0 ? "PASSED" : "FAILED",
                checkFailureCount());
    return checkFailureCount();
}

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::printf("FAILED %s:%d: %s\n", __FILE__, __LINE__, #cond);                          \
            ++checkFailureCount();                                                                 \
        }                                                                                          \
    } while (0)

// A path given on the command line as Windows sees it: a Unix path through
// Wine's drive Z: with backslashes, any other as it stands.
inline std::string windowsPath(const char* path)
{
    if (path[0] != '/')
        return std::string(path);
    std::string windows = std::string("Z:") + path;
    for (char& c : windows) {
        if (c == '/')
            c = '\\';
    }
    return windows;
}
