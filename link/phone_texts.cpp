#include "link/phone_texts.h"

#include <cstring>

#include "link/message_tables.h"

void PhoneTexts::setConferenceSuffix(const char* suffix)
{
    std::lock_guard<std::mutex> lock(mutex_);
    conferenceSuffix_[0] = suffix != nullptr ? suffix[0] : '\0';
    conferenceSuffix_[1] = '\0';
}

std::string PhoneTexts::conferenceSuffix() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return conferenceSuffix_;
}

std::string PhoneTexts::setPhoneVersion(const char* text)
{
    char version[kPhoneVersionLength + 1];
    std::strncpy(version, text, kPhoneVersionLength);
    version[kPhoneVersionLength] = '\0';
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(phoneVersion_, version, sizeof phoneVersion_);
    return version;
}

std::string PhoneTexts::phoneVersion() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return phoneVersion_;
}

bool PhoneTexts::conferenceUnavailable() const
{
    return firmwareLacksConference(phoneVersion().c_str());
}

void PhoneTexts::setLineValueName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lineValueName_ = name;
}

std::string PhoneTexts::lineValueName() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return lineValueName_;
}
