#pragma once
// The twelve party texts that travel with a call: numbers and names of the
// caller, called, connected, redirection and redirecting party, then the
// user-user and the charging information. A telephone event record and a call
// hold the same set, so that the party data of an event can be compared with
// and copied into its call item by item.

#include <array>
#include <cstddef>

#include "call/ansi_text.h"

// The items in the order in which they are reported to TAPI.
enum class CallTextItem : int {
    CallerID,
    CallerIDName,
    CalledID,
    CalledIDName,
    ConnectedID,
    ConnectedIDName,
    RedirectionID,
    RedirectionIDName,
    RedirectingID,
    RedirectingIDName,
    UserUserInfo,
    ChargingInfo,
};

inline constexpr std::size_t kCallTextItemCount = 12;
// The first ten items are party numbers and names, reported as UTF-16; the
// last two are reported as they stand (ANSI bytes with their terminator).
inline constexpr std::size_t kPartyTextItemCount = 10;

class CallTexts {
public:
    const AnsiText& text(CallTextItem item) const noexcept { return texts_[index(item)]; }
    // Takes the text when it is shorter than 80 characters; returns whether it was taken.
    bool setText(CallTextItem item, const char* text) noexcept
    {
        return texts_[index(item)].set(text);
    }
    void clear() noexcept
    {
        for (AnsiText& t : texts_)
            t.clear();
    }

    const char* callerID() const noexcept { return get(CallTextItem::CallerID); }
    const char* callerIDName() const noexcept { return get(CallTextItem::CallerIDName); }
    const char* calledID() const noexcept { return get(CallTextItem::CalledID); }
    const char* calledIDName() const noexcept { return get(CallTextItem::CalledIDName); }
    const char* connectedID() const noexcept { return get(CallTextItem::ConnectedID); }
    const char* connectedIDName() const noexcept { return get(CallTextItem::ConnectedIDName); }
    const char* redirectionID() const noexcept { return get(CallTextItem::RedirectionID); }
    const char* redirectionIDName() const noexcept { return get(CallTextItem::RedirectionIDName); }
    const char* redirectingID() const noexcept { return get(CallTextItem::RedirectingID); }
    const char* redirectingIDName() const noexcept { return get(CallTextItem::RedirectingIDName); }
    const char* userUserInfo() const noexcept { return get(CallTextItem::UserUserInfo); }
    const char* chargingInfo() const noexcept { return get(CallTextItem::ChargingInfo); }

    bool setCallerID(const char* t) noexcept { return setText(CallTextItem::CallerID, t); }
    bool setCallerIDName(const char* t) noexcept { return setText(CallTextItem::CallerIDName, t); }
    bool setCalledID(const char* t) noexcept { return setText(CallTextItem::CalledID, t); }
    bool setCalledIDName(const char* t) noexcept { return setText(CallTextItem::CalledIDName, t); }
    bool setConnectedID(const char* t) noexcept { return setText(CallTextItem::ConnectedID, t); }
    bool setConnectedIDName(const char* t) noexcept
    {
        return setText(CallTextItem::ConnectedIDName, t);
    }
    bool setRedirectionID(const char* t) noexcept
    {
        return setText(CallTextItem::RedirectionID, t);
    }
    bool setRedirectionIDName(const char* t) noexcept
    {
        return setText(CallTextItem::RedirectionIDName, t);
    }
    bool setRedirectingID(const char* t) noexcept
    {
        return setText(CallTextItem::RedirectingID, t);
    }
    bool setRedirectingIDName(const char* t) noexcept
    {
        return setText(CallTextItem::RedirectingIDName, t);
    }
    bool setUserUserInfo(const char* t) noexcept { return setText(CallTextItem::UserUserInfo, t); }
    bool setChargingInfo(const char* t) noexcept { return setText(CallTextItem::ChargingInfo, t); }

private:
    static constexpr std::size_t index(CallTextItem item) noexcept
    {
        return static_cast<std::size_t>(item);
    }
    const char* get(CallTextItem item) const noexcept { return texts_[index(item)].c_str(); }

    std::array<AnsiText, kCallTextItemCount> texts_{};
};
