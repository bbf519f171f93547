#pragma once

#include <mutex>
#include <string>

#include "link/phone_event_sink.h"

// The texts a link keeps of its telephone and its line: the dialling
// character that sets up a conference, the telephone's identification text
// and the name of the line's configuration value (for diagnostics).
//
// Threads: any; every operation takes the texts' own lock and calls nothing
// while holding it.
class PhoneTexts {
public:
    // Only the first character of a longer text is kept.
    void setConferenceSuffix(const char* suffix);
    std::string conferenceSuffix() const;
    // The identification text is cut to kPhoneVersionLength characters;
    // returns the text kept.
    std::string setPhoneVersion(const char* text);
    std::string phoneVersion() const;
    // The telephone's firmware cannot set up a conference.
    bool conferenceUnavailable() const;
    void setLineValueName(const std::string& name);
    std::string lineValueName() const;

private:
    mutable std::mutex mutex_;
    char conferenceSuffix_[2] = {};
    std::string lineValueName_;
    char phoneVersion_[kPhoneVersionLength + 1] = {};
};
