/*
 * Keeps one device ID per call handle, with every access to the entries and the hook under one
 * mutex.
 */
#include "provider/call_handle_map.h"

#include <new>

void CallHandleMap::callAdded(HDRVCALL hdCall, DWORD deviceID)
{
    if (hdCall == nullptr)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        // Assignment replaces an existing entry, so a handle value used again takes the new call's
        // device ID.
        entries_[hdCall] = deviceID;
    } catch (const std::bad_alloc&) {
        // The call cannot be found through the provider; TAPI gets
        // LINEERR_INVALCALLHANDLE for it, as for a call that is gone.
    }
}

void CallHandleMap::callRemoved(HDRVCALL hdCall)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An unknown handle or a second removal ends here, so the hook runs once per entry
        // removed.
        if (entries_.erase(hdCall) == 0)
            return;
        // Copied because setRemovedHook may replace it once the lock is gone; the hook may then
        // call back into the map without deadlock.
        hook = removedHook_;
    }
    if (hook)
        hook();
}

bool CallHandleMap::anyOnLine(DWORD deviceID) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : entries_) {
        if (entry.second == deviceID)
            return true;
    }
    return false;
}

void CallHandleMap::setRemovedHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    removedHook_ = std::move(hook);
}

bool CallHandleMap::find(HDRVCALL hdCall, DWORD& deviceID) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(hdCall);
    if (it == entries_.end())
        return false;
    deviceID = it->second;
    return true;
}

// Drops the entries without running the hook, which stays set.
void CallHandleMap::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}
