// The provider's map from the call handles the lines gave TAPI (hdCall) to
// the device ID of the call's line. The lines keep it up to date as calls
// come and go (CallDirectory); the provider finds a call's line in it under
// the map's own lock, so a call query never waits for another line.
#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "line/call_directory.h"
#include "tapi/tapi_types.h"

class CallHandleMap : public CallDirectory {
public:
    void callAdded(HDRVCALL hdCall, DWORD deviceID) override;
    void callRemoved(HDRVCALL hdCall) override;
    bool find(HDRVCALL hdCall, DWORD& deviceID) const;
    bool anyOnLine(DWORD deviceID) const;
    void clear();
    // Called after a call was removed, outside the map's lock.
    void setRemovedHook(std::function<void()> hook);

private:
    mutable std::mutex mutex_;
    std::map<HDRVCALL, DWORD> entries_;
    std::function<void()> removedHook_;
};
