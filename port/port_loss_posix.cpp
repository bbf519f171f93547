// The tty's errno values, when its device was lost. A tty whose line was
// hung up fails reads and writes with EIO; one whose device node has gone
// (the USB adapter pulled out, the far side of a pseudo-terminal closed)
// fails with ENXIO or ENODEV, and opening it again with ENOENT.

#include "port/port_loss.h"

#include <cerrno>

PortLoss portLossFromSystemError(std::uint32_t error)
{
    switch (static_cast<int>(error)) {
    case ENXIO:
    case ENODEV:
    case ENOENT:
        return PortLoss::Unplugged;
    case EIO:
        return PortLoss::HungUp;
    default:
        return PortLoss::Failed;
    }
}
