#include "port/device_loss.h"

#include "port/serial_port.h"

namespace {

// The Windows errors of a handle whose device has gone, as USB-serial
// drivers report them.
constexpr std::uint32_t kGoneErrors[] = {
    SerialPort::ErrorAccessDenied,   // the driver refuses the orphaned handle
    SerialPort::ErrorInvalidHandle,  // the handle no longer names a device
    SerialPort::ErrorBadCommand,
    SerialPort::ErrorGenFailure,          // the device does not respond
    SerialPort::ErrorDeviceNotConnected,  // ERROR_DEVICE_NOT_CONNECTED
    SerialPort::ErrorDeviceRemoved,
};

}  // namespace

bool meansDeviceGone(std::uint32_t error)
{
    for (const std::uint32_t gone : kGoneErrors) {
        if (error == gone)
            return true;
    }
    return false;
}

bool DeviceFailures::failed(std::uint32_t error, std::uint32_t clearError)
{
    if (meansDeviceGone(error) || meansDeviceGone(clearError))
        return true;
    if (error != SerialPort::ErrorOperationAborted) {
        aborts_.store(0, std::memory_order_relaxed);
        return false;
    }
    return aborts_.fetch_add(1, std::memory_order_relaxed) + 1 >= kAbortsInARow;
}
