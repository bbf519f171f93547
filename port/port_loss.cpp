/*
 * Maps any loss to a static, non-null text.
 */
#include "port/port_loss.h"

const char* portLossText(PortLoss loss)
{
    switch (loss) {
    case PortLoss::Unplugged:
    case PortLoss::HungUp:
        return "the device hung up or was removed (telephone or adapter unplugged)";
    case PortLoss::Failed:
        // Shares the return below with values outside the enum.
        break;
    }
    return "the port failed";
}
