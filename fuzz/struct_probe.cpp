/*
 * Fills a buffer with a known pattern, lets the query write into it and compares it with a copy
 * taken just before. Only then are the size fields the query wrote read and checked.
 */
#include "fuzz/struct_probe.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_check.h"

namespace {

DWORD dwordAt(const unsigned char* bytes, std::size_t offset)
{
    DWORD value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

}  // namespace

LONG StructProbe::run(DWORD totalSize, std::initializer_list<std::size_t> sizeFields,
                      const std::function<LONG(void*)>& query)
{
    // A totalSize of 2 still gets 4 bytes, since dwTotalSize itself must fit; with the guard that
    // makes 68.
    const std::size_t caller = std::max<std::size_t>(totalSize, sizeof(DWORD));
    const std::size_t size = caller + kGuardBytes;
    std::unique_ptr<unsigned char[]> memory(new unsigned char[size]);
    unsigned char* bytes = memory.get();
    // Neighbouring bytes differ, so a stray run of one repeated value shows up.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(0xA5 ^ i);
    std::memcpy(bytes, &totalSize, sizeof totalSize);
    std::unique_ptr<unsigned char[]> before(new unsigned char[size]);
    std::memcpy(before.get(), bytes, size);

    const LONG result = query(bytes);

    for (std::size_t i = totalSize; i < size; ++i)
        fuzzCheck(bytes[i] == before[i], "nothing is written at or past dwTotalSize", i);
    fuzzCheck(dwordAt(bytes, 0) == totalSize, "dwTotalSize stays the caller's", dwordAt(bytes, 0));
    // Below 12 bytes dwNeededSize and dwUsedSize do not both fit, so there is nothing to read.
    if (result != 0 || totalSize < 12)
        return result;

    const DWORD needed = dwordAt(bytes, 4);
    const DWORD used = dwordAt(bytes, 8);
    fuzzCheck(used <= totalSize, "dwUsedSize <= dwTotalSize", used);
    fuzzCheck(needed >= used, "dwNeededSize >= dwUsedSize", needed);
    for (const std::size_t field : sizeFields) {
        // A pair that ends past dwUsedSize was not filled in and still holds the pattern.
        if (field + 2 * sizeof(DWORD) > used)
            continue;
        const DWORD partSize = dwordAt(bytes, field);
        const DWORD partOffset = dwordAt(bytes, field + sizeof(DWORD));
        if (partSize == 0)
            continue;
        // Subtracting avoids a wrapping sum: with used 100 and offset 90, a size of 20 fails
        // against 10.
        fuzzCheck(partOffset <= used && partSize <= used - partOffset,
                  "a variable part lies within dwUsedSize", field);
    }
    return result;
}
