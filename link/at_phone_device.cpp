#include "link/at_phone_device.h"

#include <cstring>
#include <system_error>
#include <thread>

#include "config/diagnostics.h"
#include "link/command_set.h"
#include "link/message_tables.h"
#include "link/phone_event_sink.h"
#include "link/tsp_connection.h"

AtPhoneDevice::AtPhoneDevice(TspConnection* connection, PhoneEventSink* line)
    : TspDevice(connection, line)
{
}

AtPhoneDevice::~AtPhoneDevice()
{
    // The connection's reader thread calls into this object; it has to end
    // before any of the link's own state goes away.
    destroyConnection();
    messageEvent_.destroy();
    conferenceEvent_.destroy();
}

LONG AtPhoneDevice::open()
{
    references_.clearInUse();
    messageEvent_.create();
    conferenceEvent_.create();
    // The answers carry the identification text; only the status check decides.
    sendCommand(command::kIdentify);
    sendCommand(command::kIdentify);
    return statusCheck();
}

LONG AtPhoneDevice::close()
{
    if (sendCommand(command::kStatusOff) != 0)
        return PHONEERR_OPERATIONFAILED;
    CommandSender::waitQuiet(messageEvent_);
    messageEvent_.destroy();
    references_.clearInUse();
    return 0;
}

// The telephone has to deliver a complete line within kStatusCheckLimit of
// the check's start. The limit runs from before "AT$STA1" is written, so the
// answer to the second "ATI0" satisfies it as well.
LONG AtPhoneDevice::statusCheck()
{
    portIoEvent_.create();
    LONG result = PHONEERR_OPERATIONFAILED;
    try {
        std::thread waiter([this, &result] {
            if (portIoEvent_.wait(kStatusCheckLimit) == LinkEvent::WaitResult::Set)
                result = 0;
        });
        sendCommand(command::kStatusOn);
        waiter.join();
    } catch (const std::system_error&) {
        result = PHONEERR_OPERATIONFAILED;
    }
    portIoEvent_.destroy();
    if (result != 0 && connection() != nullptr)
        reportTelephoneSilent(connection()->settings());
    return result;
}

void AtPhoneDevice::onBytesReceived(char* bytes, std::uint32_t count)
{
    messageEvent_.set();
    if (bytes == nullptr)
        return;
    assembler_.feed(bytes, count, [this](const char* text) {
        portIoEvent_.set();
        if (line() != nullptr)
            parseMessage(text);
    });
}

LONG AtPhoneDevice::sendCommand(const char* format, int number, const char* text)
{
    return sender_.send(connection(), messageEvent_, format, number, text);
}

void AtPhoneDevice::setConferenceSuffix(const char* suffix)
{
    std::lock_guard<std::mutex> lock(textMutex_);
    conferenceSuffix_[0] = suffix != nullptr ? suffix[0] : '\0';
    conferenceSuffix_[1] = '\0';
}

std::string AtPhoneDevice::conferenceSuffix() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return conferenceSuffix_;
}

std::string AtPhoneDevice::phoneVersion() const
{
    std::lock_guard<std::mutex> lock(textMutex_);
    return phoneVersion_;
}

void AtPhoneDevice::storePhoneVersion(const char* text)
{
    char version[kPhoneVersionLength + 1];
    std::strncpy(version, text, kPhoneVersionLength);
    version[kPhoneVersionLength] = '\0';
    {
        std::lock_guard<std::mutex> lock(textMutex_);
        std::memcpy(phoneVersion_, version, sizeof phoneVersion_);
    }
    if (PhoneEventSink* sink = line())
        sink->setPhoneVersion(version);
}

bool AtPhoneDevice::conferenceUnavailable() const
{
    return firmwareLacksConference(phoneVersion().c_str());
}

void AtPhoneDevice::forgetCall(TspCall* call)
{
    awaiting_.forget(call);
}
