// The provider's map from the driver line handles it gave TAPI (hdLine, the
// full pointer-sized value) to line device IDs: one entry per open line.
// TSPI_lineOpen and TSPI_lineClose change it while other TAPI threads look
// lines up, so every operation takes the map's own lock.
#pragma once

#include <map>
#include <mutex>

#include "tapi/tapi_types.h"

class LineHandleMap {
public:
    // LINEERR_OPERATIONFAILED for a 0 handle or one already in the map.
    LONG insert(HDRVLINE hdLine, DWORD deviceID);
    // LINEERR_OPERATIONFAILED for a 0 handle or an empty map; otherwise 0,
    // whether or not the handle was there.
    LONG erase(HDRVLINE hdLine);
    bool find(HDRVLINE hdLine, DWORD& deviceID) const;
    void clear();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::map<HDRVLINE, DWORD> entries_;
};
