/*
 * Maps each open line's handle to its device ID, one lock per operation.
 */
#include "provider/line_handle_map.h"

#include <new>

LONG LineHandleMap::insert(HDRVLINE hdLine, DWORD deviceID)
{
    if (hdLine == nullptr)
        return LINEERR_OPERATIONFAILED;
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        // emplace keeps an existing entry: a handle inserted with 3 and then with 4 still gives 3,
        // and the second insert fails.
        return entries_.emplace(hdLine, deviceID).second ? 0 : LINEERR_OPERATIONFAILED;
    } catch (const std::bad_alloc&) {
        return LINEERR_NOMEM;
    }
}

LONG LineHandleMap::erase(HDRVLINE hdLine)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (hdLine == nullptr || entries_.empty())
        return LINEERR_OPERATIONFAILED;
    entries_.erase(hdLine);
    return 0;
}

bool LineHandleMap::find(HDRVLINE hdLine, DWORD& deviceID) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(hdLine);
    if (it == entries_.end())
        return false;
    // Written only when found; on a miss the caller's value stays as it was.
    deviceID = it->second;
    return true;
}

void LineHandleMap::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

// The answer can be outdated on return, as the lock is already released.
bool LineHandleMap::empty() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_.empty();
}
