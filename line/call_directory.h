#pragma once

#include "tapi/tapi_types.h"

// Where a line reports the calls it creates and destroys, so that whoever
// looks a call's line up (the provider) never has to ask every line. The
// line reports under its own lock; an implementation takes only its own.
class CallDirectory {
public:
    virtual void callAdded(HDRVCALL hdCall, DWORD deviceID) = 0;
    virtual void callRemoved(HDRVCALL hdCall) = 0;

protected:
    ~CallDirectory() = default;
};
