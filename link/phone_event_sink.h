#pragma once

#include <cstddef>
#include <cstdint>

class PhoneMessage;
class TspCall;

// Characters of the telephone's identification text that the link keeps and
// hands to its line.
inline constexpr std::size_t kPhoneVersionLength = 21;

// The line's side of a link: everything the telephone reports reaches the
// line through these four operations. They are called on the link's reader
// thread (and callStateByRef also from the link's request operations on the
// caller's thread), so an implementation guards its own data.
class PhoneEventSink {
public:
    // One event from the telephone. The record belongs to the link and is
    // valid only during the call; the line copies what it keeps.
    virtual void onPhoneEvent(const PhoneMessage& message) = 0;

    // LINECALLSTATE of the line's call with this telephone call reference,
    // LINECALLSTATE_UNKNOWN (0x8000) when the line has no such call.
    virtual std::uint32_t callStateByRef(int callReference) = 0;

    // The line's call with this telephone call reference, or nullptr.
    virtual TspCall* findCallByRef(int callReference) = 0;

    // The telephone's identification text (zero-terminated, at most
    // kPhoneVersionLength characters).
    virtual void setPhoneVersion(const char* version) = 0;

protected:
    ~PhoneEventSink() = default;
};
