// The Windows errors of a COM port handle whose device was lost, as the
// serial and USB-serial drivers report them (see device_loss.h): every one
// means the device has gone. The handle stays open after an adapter is
// pulled out, so Windows tells no hang-up apart from a removal. Aborted
// transfers mean a loss only in a row; once the port has decided so, they
// mean the device has gone as well.

#include "port/port_loss.h"

#include "port/device_loss.h"

#include <windows.h>

PortLoss portLossFromSystemError(std::uint32_t error)
{
    if (meansDeviceGone(error) || error == ERROR_FILE_NOT_FOUND || error == ERROR_OPERATION_ABORTED)
        return PortLoss::Unplugged;
    return PortLoss::Failed;
}
