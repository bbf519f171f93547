#pragma once
// When a COM port's device is gone. A USB-serial adapter that is pulled out
// leaves its handle open, and every comm-event wait, read and write on it
// then fails, with one of a few Windows errors depending on the driver;
// ClearCommError on such a handle fails as well. A telephone that only stays
// silent fails nothing: silence is never a loss.
//
// Portable, so that the rule is tested on every build; the Windows port
// applies it at its failure sites.

#include <atomic>
#include <cstdint>

// Whether a failed transfer's error (a Windows error number) means that the
// device behind the handle has gone.
bool meansDeviceGone(std::uint32_t error);

// ERROR_OPERATION_ABORTED also ends a transfer that a purge or a cancel
// ended; only aborts in a row, with nothing transferred in between, mean the
// device is gone. The reader and the writer both report here, each from its
// own thread: the count is atomic.
class DeviceFailures {
public:
    static constexpr unsigned kAbortsInARow = 3;

    // A transfer or comm-event wait failed with `error`; `clearError` is the
    // error of the ClearCommError that followed (0 when it succeeded). True
    // when the device is gone.
    bool failed(std::uint32_t error, std::uint32_t clearError);
    // A transfer succeeded: aborts before it no longer count.
    void succeeded() { aborts_.store(0, std::memory_order_relaxed); }

private:
    std::atomic<unsigned> aborts_{0};
};
