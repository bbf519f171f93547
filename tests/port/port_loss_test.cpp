// What the tty's errors say about a lost device, and how the diagnostics
// word each loss: errno, the reason, the text.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "port/port_loss.h"

namespace {

const std::string kGoneText = "the device hung up or was removed (telephone or adapter unplugged)";

TEST(PortLoss, TtyErrorsGiveTheReasonAndItsText)
{
    const struct {
        int error;
        PortLoss loss;
        std::string text;
    } cases[] = {
        {ENXIO, PortLoss::Unplugged, kGoneText},  // the device behind the tty has gone
        {ENODEV, PortLoss::Unplugged, kGoneText},
        {ENOENT, PortLoss::Unplugged, kGoneText},  // its node has gone
        {EIO, PortLoss::HungUp, kGoneText},        // the line was hung up
        {EBADF, PortLoss::Failed, "the port failed"},
        {EINVAL, PortLoss::Failed, "the port failed"},
        {EAGAIN, PortLoss::Failed, "the port failed"},
        {0, PortLoss::Failed, "the port failed"},
    };
    for (const auto& c : cases) {
        const PortLoss loss = portLossFromSystemError(static_cast<std::uint32_t>(c.error));
        EXPECT_EQ(loss, c.loss) << c.error;
        EXPECT_EQ(portLossText(loss), c.text) << c.error;
    }
}

}  // namespace
