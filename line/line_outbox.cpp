/*
 * Turns the callbacks and completions a line operation produces into a queue of entries, then
 * replays them in order. The filling methods store plain values and stamp each message with the
 * line's current openGeneration. deliver() passes the line's gate, asks the line about each
 * message just before sending it, and empties the queue. Messages for a new call refer to its
 * LINE_NEWCALL by index, because TAPI's handle does not exist until that entry has been sent.
 */
#include "line/line_outbox.h"

#include "line/handle_value.h"
#include "line/line_state.h"

void LineOutbox::lineEvent(LINEEVENT proc, HTAPILINE htLine, DWORD message, DWORD_PTR param1,
                           DWORD_PTR param2, DWORD_PTR param3)
{
    if (proc == nullptr)
        return;
    entries_.push_back(Entry{Kind::Event, proc, nullptr, htLine, HTAPICALL{}, kNoNewCall,
                             HDRVCALL{}, line_.openGeneration, message, param1, param2, param3});
}

void LineOutbox::newCall(LINEEVENT proc, HTAPILINE htLine, HDRVCALL hdCall)
{
    if (proc == nullptr)
        return;
    entries_.push_back(Entry{Kind::NewCall, proc, nullptr, htLine, HTAPICALL{}, kNoNewCall, hdCall,
                             line_.openGeneration, LINE_NEWCALL, handleParam(hdCall), 0, 0});
}

void LineOutbox::callEvent(LINEEVENT proc, HTAPILINE htLine, HDRVCALL hdCall, HTAPICALL htCall,
                           DWORD message, DWORD_PTR param1, DWORD_PTR param2, DWORD_PTR param3)
{
    if (proc == nullptr)
        return;
    // The lookup happens while queuing, so the LINE_NEWCALL must be queued before the messages
    // that depend on it. With it at index 2, this entry stores 2 and ignores htCall.
    entries_.push_back(Entry{Kind::Event, proc, nullptr, htLine, htCall, pendingNewCallOf(hdCall),
                             hdCall, line_.openGeneration, message, param1, param2, param3});
}

void LineOutbox::completion(ASYNC_COMPLETION proc, DRV_REQUESTID requestID, LONG result)
{
    if (proc == nullptr || requestID == 0)
        return;
    // The generation is 0 because deliver() does not test it for completions. A negative result
    // survives the trip through DWORD_PTR: -1 is widened to all ones and cast back to -1.
    entries_.push_back(Entry{Kind::Completion, nullptr, proc, HTAPILINE{}, HTAPICALL{}, kNoNewCall,
                             HDRVCALL{}, 0, 0, static_cast<DWORD_PTR>(requestID),
                             static_cast<DWORD_PTR>(result), 0});
}

std::size_t LineOutbox::pendingNewCallOf(HDRVCALL hdCall) const
{
    // Searches from the newest entry back. The test comes before the decrement takes effect, so an
    // empty queue ends the loop at once instead of wrapping the index.
    for (std::size_t i = entries_.size(); i-- > 0;) {
        if (entries_[i].kind == Kind::NewCall && entries_[i].hdCall == hdCall)
            return i;
    }
    return kNoNewCall;
}

void LineOutbox::deliver()
{
    if (entries_.empty())
        return;
    // The messages were collected during one open of the line; once that
    // open is closed (or its close has begun) a thread waiting at the gate
    // stops waiting and delivers only the completions, which TAPI always
    // gets.
    std::uint64_t generation = 0;
    // Stays false when only completions are queued; the condition given to the gate is then never
    // true.
    bool messages = false;
    for (const Entry& e : entries_) {
        if (e.kind != Kind::Completion) {
            generation = e.openGeneration;
            messages = true;
            break;
        }
    }
    const bool entered =
        line_.gate.enter([&] { return messages && line_.closedSince(generation); });
    // Marks this thread as inside a callback, which is what makes a close called from here skip
    // its wait for the link's threads.
    const DeliveryGate::Callback inCallback;
    // Entries are only read from here on, so a LINE_NEWCALL's handle variable
    // stays where TAPI wrote it.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        if (e.kind != Kind::Completion &&
            (!entered || !line_.deliverable(e.openGeneration, e.hdCall)))
            continue;
        switch (e.kind) {
        case Kind::Completion:
            e.completionProc(static_cast<DRV_REQUESTID>(e.param1), static_cast<LONG>(e.param2));
            break;
        case Kind::NewCall: {
            HTAPICALL htCall{};
            e.eventProc(e.htLine, HTAPICALL{}, e.message, e.param1,
                        reinterpret_cast<DWORD_PTR>(&htCall), 0);
            e.htCall = htCall;
            line_.storeTapiCallHandle(e.hdCall, htCall);
            break;
        }
        case Kind::Event: {
            const HTAPICALL htCall =
                e.newCallEntry == kNoNewCall ? e.htCall : entries_[e.newCallEntry].htCall;
            e.eventProc(e.htLine, htCall, e.message, e.param1, e.param2, e.param3);
            break;
        }
        }
    }
    // Emptied so that the destructor, which calls deliver() again, sends nothing twice.
    entries_.clear();
    if (entered)
        line_.gate.leave();
}
