#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "call/call_texts.h"
#include "call/phone_message.h"
#include "link/reference_table.h"
#include "tapi/tapi_types.h"

// The calls of the line as the link's own reports make them: for each call
// reference, whether the line has a call for it, the state that call is in
// and its party texts. The line moves its calls by the same call-state table
// (call/call_state_rules) and takes the same party texts from the reports,
// so the link knows what it needs of the line's calls without asking the
// line across threads. What only TAPI does to a call (closing it) the line
// tells the link with the call's reference.
//
// References from the telephone are untrusted: one outside 0 to 19 has no
// call. Every operation takes the table's own lock.
class ReportedCalls {
public:
    // The link reports `message`; `newCallWaits`: a request has created a
    // call that waits for the telephone to name it, so the first reference
    // without a call names it.
    void onReport(const PhoneMessage& message, bool newCallWaits);
    // LINECALLSTATE_UNKNOWN when the line has no call for the reference.
    std::uint32_t state(int reference) const;
    bool has(int reference) const;
    // The party texts of the reference's call; false when there is none.
    bool texts(int reference, CallTexts& texts) const;
    // The line has no call for this reference any more (TAPI closed or
    // declined it). `released`: what the telephone still says of it until
    // it is idle, or the reference is offered again, belongs to no call.
    void closedByTapi(int reference, bool released);
    // The device has gone, or the link opens afresh: no calls.
    void clear();

private:
    struct Entry {
        bool exists = false;
        bool closed = false;
        std::uint32_t state = LINECALLSTATE_UNKNOWN;
        CallTexts texts;
    };
    mutable std::mutex mutex_;
    std::array<Entry, ReferenceTable::kCount> entries_{};
};
