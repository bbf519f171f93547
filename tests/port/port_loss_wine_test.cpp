// Windows test program: what the errors of a COM port handle say about a lost
// device, and how the diagnostics word each loss: the Windows error, the
// reason, the text. Exit code 0 on success.

#include "port/port_loss.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Each row that expects Unplugged compares with this one text, so a new wording has to be entered
// only here.
const std::string kGoneText = "the device hung up or was removed (telephone or adapter unplugged)";

}  // namespace

int main()
{
    // Each row checks one error by itself. ERROR_OPERATION_ABORTED gives Unplugged at once here,
    // while the DeviceFailures tests expect a gone device only at the third abort in a row.
    const struct {
        DWORD error;
        const char* name;
        PortLoss loss;
        std::string text;
    } cases[] = {
        {ERROR_DEVICE_REMOVED, "ERROR_DEVICE_REMOVED", PortLoss::Unplugged, kGoneText},
        {ERROR_DEVICE_NOT_CONNECTED, "ERROR_DEVICE_NOT_CONNECTED", PortLoss::Unplugged, kGoneText},
        {ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND", PortLoss::Unplugged, kGoneText},
        {ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED", PortLoss::Unplugged, kGoneText},
        {ERROR_INVALID_HANDLE, "ERROR_INVALID_HANDLE", PortLoss::Unplugged, kGoneText},
        {ERROR_BAD_COMMAND, "ERROR_BAD_COMMAND", PortLoss::Unplugged, kGoneText},
        {ERROR_GEN_FAILURE, "ERROR_GEN_FAILURE", PortLoss::Unplugged, kGoneText},
        {ERROR_OPERATION_ABORTED, "ERROR_OPERATION_ABORTED", PortLoss::Unplugged, kGoneText},
        {ERROR_TIMEOUT, "ERROR_TIMEOUT", PortLoss::Failed, "the port failed"},
        {ERROR_IO_PENDING, "ERROR_IO_PENDING", PortLoss::Failed, "the port failed"},
        {ERROR_INVALID_PARAMETER, "ERROR_INVALID_PARAMETER", PortLoss::Failed, "the port failed"},
        {0, "no error", PortLoss::Failed, "the port failed"},
    };
    int failures = 0;
    for (const auto& c : cases) {
        const PortLoss loss = portLossFromSystemError(c.error);
        const std::string text = portLossText(loss);
        // Reason and text must both match: the right reason with a wrong text still fails the row.
        const bool ok = loss == c.loss && text == c.text;
        // Passing rows are printed too, with the reason as the enum's integer value, and the loop
        // runs on after a failure, so one run shows every mismatch.
        std::printf("%s %s: reason %d, \"%s\"\n", ok ? "ok  " : "FAIL", c.name,
                    static_cast<int>(loss), text.c_str());
        failures += ok ? 0 : 1;
    }
    // The count is reduced to 0 or 1: three failed rows still exit with 1.
    return failures == 0 ? 0 : 1;
}
