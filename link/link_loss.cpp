// AtPhoneDevice when its device is lost: the recovery settles the link and
// the line at once and then opens the port again every second, running the
// open sequence of lineOpen, until the telephone answers or the line closes.
#include "link/at_phone_device.h"

#include <string>

#include "config/diagnostics.h"
#include "link/command_set.h"
#include "link/device_loss.h"
#include "link/tsp_connection.h"

namespace {

std::string portName(TspConnection* connection)
{
    const char* name = connection != nullptr ? connection->settings() : nullptr;
    return name != nullptr ? name : "";
}

}  // namespace

void AtPhoneDevice::onConnectionLost(std::uint32_t error)
{
    lossError_ = error;
    recovery_.deviceLost();
}

// The reader and parser end first, so that the messages the telephone sent
// before the loss reach the line before the loss itself; the writer then
// fails what is queued.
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

void AtPhoneDevice::settleLoss()
{
    down_ = true;
    releaseDeadPort();
    forgetTelephoneState();
    const std::string port = portName(connection());
    const std::string why = lossReason(lossError_.load());
    if (TspConnection* link = connection())
        link->traceNote(port + " lost: " + why);
    reportConnectionLost(port, why);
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
