#pragma once

#include <atomic>
// A call on a ZervalisK2i telephone: a TspCall that also remembers whether the
// telephone itself has already released it, so that dropping the call sends
// no release command of its own.

#include "call/tsp_call.h"

class AtPhoneCall : public TspCall {
public:
    explicit AtPhoneCall(DWORD callReference)
        : TspCall(callReference)
    {
    }
    ~AtPhoneCall() override;

    // 1 once the telephone has reported the call released, otherwise 0.
    DWORD releasedByPhone() const noexcept { return releasedByPhone_.load(); }
    void setReleasedByPhone(DWORD released) noexcept { releasedByPhone_.store(released ? 1 : 0); }

private:
    // Set on the link's parser thread when the telephone releases the call,
    // read by TAPI's threads (lineDrop) under the line's lock.
    std::atomic<DWORD> releasedByPhone_{0};
};
