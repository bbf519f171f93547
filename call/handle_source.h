// HandleSource: the values of the driver handles the provider gives TAPI
// (hdCall, hdLine). Each value comes from a counter that does not hand out a
// value again within the process, so a handle TAPI has closed never comes
// back as the handle of a newer call or line, and a message collected for a
// closed call can never pass as one for a newer call.
//
// Values are pointer-sized and never 0. A 64-bit counter simply counts. A
// 32-bit counter can wrap: then it skips 0 and every value still in use,
// which it keeps until the owner releases it.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <type_traits>

class HandleSource {
public:
    // The process's one source of handle values: counts from 1 over all bits
    // of a pointer, and keeps the values in use when a pointer has 32 bits.
    static HandleSource& process();

    // A counter over the bits of `mask` (all ones from bit 0 upwards),
    // starting at `first`; with `keepsInUse`, the values handed out and not
    // released are skipped after a wrap.
    HandleSource(std::uintptr_t first, std::uintptr_t mask, bool keepsInUse);
    HandleSource(const HandleSource&) = delete;
    HandleSource& operator=(const HandleSource&) = delete;

    // The next value; 0 only when every value is in use or there is no
    // memory to note it.
    std::uintptr_t next() noexcept;
    // The owner has retired the value; a counter that keeps its values in use
    // may hand it out again after a wrap. 0 and values not in use are ignored.
    void release(std::uintptr_t value) noexcept;

private:
    std::mutex mutex_;
    std::uintptr_t next_;
    const std::uintptr_t mask_;
    const bool keepsInUse_;
    std::set<std::uintptr_t> inUse_;
};

// A handle value as the TAPI handle type, and back, whether the platform
// declares the type as a pointer or as an integer.
template <class Handle>
Handle handleFromValue(std::uintptr_t value)
{
    if constexpr (std::is_pointer_v<Handle>)
        return reinterpret_cast<Handle>(value);
    else
        return static_cast<Handle>(value);
}

template <class Handle>
std::uintptr_t valueOfHandle(Handle handle)
{
    if constexpr (std::is_pointer_v<Handle>)
        return reinterpret_cast<std::uintptr_t>(handle);
    else
        return static_cast<std::uintptr_t>(handle);
}
