// StructProbe: runs one TAPI query into caller memory of a given dwTotalSize
// and checks how the provider filled it. The memory is exactly as large as
// the caller says (at least the 4 bytes of dwTotalSize), followed by guard
// bytes; AddressSanitizer sees any access past the guard. Checked:
// - no byte at or past dwTotalSize changes (the guard included);
// - when the query succeeds into 12 bytes or more: dwUsedSize <= dwTotalSize,
//   dwNeededSize >= dwUsedSize, and every variable part the structure's
//   Size/Offset pairs name lies within dwUsedSize.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "tapi/tapi_types.h"

class StructProbe {
public:
    static constexpr std::size_t kGuardBytes = 64;

    // sizeFields: offsets of the structure's Size fields (each followed by
    // its Offset field) that the query may fill. Returns the query's result.
    static LONG run(DWORD totalSize, std::initializer_list<std::size_t> sizeFields,
                    const std::function<LONG(void*)>& query);
};
