// The fuzzers' way to report a broken rule: the rule on stderr, then abort,
// which libFuzzer records as a crash together with the input.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fuzzFail(const char* rule, unsigned long long detail = 0)
{
    std::fprintf(stderr, "fuzz check failed: %s (%llu)\n", rule, detail);
    std::abort();
}

inline void fuzzCheck(bool holds, const char* rule, unsigned long long detail = 0)
{
    if (!holds)
        fuzzFail(rule, detail);
}
