#include "call/handle_source.h"

#include <limits>
#include <new>

HandleSource& HandleSource::process()
{
    // Never destroyed, and not on the heap: calls and lines may return their
    // values while the static objects of the process or of the unloading
    // library are being destroyed, and nothing is left behind after an
    // unload once every value has been returned.
    alignas(HandleSource) static unsigned char storage[sizeof(HandleSource)];
    static HandleSource* const source = new (storage) HandleSource(
        1, std::numeric_limits<std::uintptr_t>::max(), sizeof(void*) < sizeof(std::uint64_t));
    return *source;
}

HandleSource::HandleSource(std::uintptr_t first, std::uintptr_t mask, bool keepsInUse)
    : next_(first & mask),
      mask_(mask),
      keepsInUse_(keepsInUse)
{
}

std::uintptr_t HandleSource::next() noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    // mask_ values are not 0; one of them is free while fewer are in use, so
    // the search below ends.
    if (keepsInUse_ && inUse_.size() >= mask_)
        return 0;
    std::uintptr_t value = 0;
    do {
        value = next_;
        next_ = (next_ + 1) & mask_;
    } while (value == 0 || (keepsInUse_ && inUse_.count(value) != 0));
    if (keepsInUse_) {
        try {
            inUse_.insert(value);
        } catch (const std::bad_alloc&) {
            return 0;
        }
    }
    return value;
}

void HandleSource::release(std::uintptr_t value) noexcept
{
    if (!keepsInUse_ || value == 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    inUse_.erase(value);
}
