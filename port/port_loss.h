#pragma once
// PortLoss: why the device behind an open port was lost, in the product's
// terms. The port finds the loss and tells it apart from its own error
// numbers; the connection reports it with the loss, and the link writes its
// text into the diagnostics and the trace. Nothing above the port sees a
// system error number.

#include <cstdint>

enum class PortLoss : std::uint8_t {
    Unplugged,  // the device has gone: the telephone's cable or the adapter pulled out
    HungUp,     // the device is still there but has hung up the line
    Failed,     // waits or transfers on the port failed with an error that names no loss
};

// The loss as the diagnostics word it, completing "... was lost: <text>."
// A hang-up and an unplugged device read the same there: the user's remedy
// is the same for both.
const char* portLossText(PortLoss loss);

// What a system error, found when the port's device was lost, says about
// the loss: errno on Linux, a Windows error code on Windows.
PortLoss portLossFromSystemError(std::uint32_t error);
