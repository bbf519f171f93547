// The Windows errors of a COM port handle whose device was lost, as the
// serial and USB-serial drivers report them (see device_loss.h): every one
// means the device has gone. The handle stays open after an adapter is
// pulled out, so Windows tells no hang-up apart from a removal. Aborted
// transfers mean a loss only in a row; once the port has decided so, they
// mean the device has gone as well.

#include "port/port_loss.h"

#include <windows.h>

PortLoss portLossFromSystemError(std::uint32_t error)
{
    switch (error) {
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_OPERATION_ABORTED:
        return PortLoss::Unplugged;
    default:
        return PortLoss::Failed;
    }
}
