// AtPhoneDevice after its device was lost and the line was told: the
// recovery releases the dead port and then opens it again every second,
// running the open sequence of lineOpen, until the telephone answers or the
// line closes.
#include "link/at_phone_device.h"

#include <string>

#include "config/diagnostics.h"
#include "link/command_set.h"
#include "link/device_loss.h"
#include "link/serial_port.h"
#include "link/tsp_connection.h"

namespace {

std::string portName(TspConnection* connection)
{
    const char* name = connection != nullptr ? connection->settings() : nullptr;
    return name != nullptr ? name : "";
}

}  // namespace

// The reader ends and the port is closed, the parser handles what is still
// queued and ends, and the writer fails what it still had.
void AtPhoneDevice::releaseDeadPort()
{
    if (TspConnection* link = connection())
        link->dropPort();
    inbox_.stop();
    queue_.stop();
    assembler_ = LineAssembler();  // a line cut short by the loss
}

void AtPhoneDevice::forgetTelephoneState()
{
    references_.clearInUse();
    for (int reference = 0; reference < ReferenceTable::kCount; ++reference)
        references_.setState(reference, 0);
    conference_.reset();
    conference_.setOnHold(false);
    conference_.setKeptCount(0);
    pendingOperation_ = kNoOperation;
}

// The line has been told (linkLost, on the parser thread): the dead port is
// released at once, so that the system can give the device its name again.
void AtPhoneDevice::settleLoss()
{
    releaseDeadPort();
    forgetTelephoneState();
    const std::string port = portName(connection());
    const std::string why = lossReason(SerialPort::ErrorDeviceNotConnected);
    if (TspConnection* link = connection())
        link->traceNote(port + " lost: " + why);
    reportConnectionLost(port, why);
    // A loss reported while the line was being brought back may have reached
    // the line before its return did: the line is told again (it ignores
    // what it knows already).
    if (PhoneEventSink* sink = line())
        sink->onLinkLost();
}

bool AtPhoneDevice::reconnect()
{
    TspConnection* link = connection();
    if (link == nullptr || !link->reopenPort())
        return false;
    if (openSequence() != 0) {
        releaseDeadPort();
        forgetTelephoneState();
        return false;
    }
    const std::string port = portName(link);
    link->traceNote(port + " back: the telephone answers");
    reportConnectionRestored(port);
    down_ = false;
    if (PhoneEventSink* sink = line())
        sink->onLinkRestored();
    return true;
}

// The close that ends the attempts stops the writer, so that a step of the
// open sequence under way fails at once.
void AtPhoneDevice::interruptReconnect()
{
    queue_.stop();
}
