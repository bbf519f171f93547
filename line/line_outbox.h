// LineOutbox: the messages and completions a line operation produces for
// TAPI, collected while the line lock is held and delivered in order once it
// has been released.
//
// A LINE_NEWCALL hands TAPI a variable into which TAPI writes its handle for
// the new call; the messages queued after it for the same call carry that
// handle, so they are resolved only when the LINE_NEWCALL has been delivered.
// The line then stores the handle in the call (LineState::storeTapiCallHandle).
//
// Declare the outbox before the lock so that the lock is released first and
// the outbox delivers when it goes out of scope.
//
// Delivery passes the line's delivery gate: a message for a call that has
// been closed meanwhile (its hdCall is never given to a newer call), or for
// an open of the line that has been closed, is dropped, and TSPI_lineCloseCall and TSPI_lineClose pass the same gate, so
// nothing for a call or line reaches TAPI after its close has returned. The
// gate is taken again by the thread that holds it, so TAPI may call the
// provider from inside a callback (queries, and the closes themselves).
//
// Threads and lock: an outbox lives on the stack of the one thread that
// fills it (a TAPI thread, or the link's parser or writer thread). It is
// filled under the line lock and delivers without it; delivering takes the
// lock only briefly, to ask whether an entry is still for someone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tapi/tapi_types.h"

struct LineState;

class LineOutbox {
public:
    explicit LineOutbox(LineState& line)
        : line_(line)
    {
    }
    LineOutbox(const LineOutbox&) = delete;
    LineOutbox& operator=(const LineOutbox&) = delete;
    ~LineOutbox() { deliver(); }

    // A message that names no call, or a call whose TAPI handle is known.
    void lineEvent(LINEEVENT proc, HTAPILINE htLine, DWORD message, DWORD_PTR param1,
                   DWORD_PTR param2, DWORD_PTR param3);

    // LINE_NEWCALL for hdCall.
    void newCall(LINEEVENT proc, HTAPILINE htLine, HDRVCALL hdCall);

    // A message for a call: when a LINE_NEWCALL for hdCall is queued in this
    // outbox, the message carries the handle TAPI returns for it; otherwise
    // htCall.
    void callEvent(LINEEVENT proc, HTAPILINE htLine, HDRVCALL hdCall, HTAPICALL htCall,
                   DWORD message, DWORD_PTR param1, DWORD_PTR param2, DWORD_PTR param3);

    void completion(ASYNC_COMPLETION proc, DRV_REQUESTID requestID, LONG result);

    // Delivers everything queued so far, in order. Must be called without the
    // line lock.
    void deliver();

    bool empty() const { return entries_.empty(); }

private:
    enum class Kind {
        Event,
        NewCall,
        Completion
    };
    static constexpr std::size_t kNoNewCall = static_cast<std::size_t>(-1);

    struct Entry {
        Kind kind;
        LINEEVENT eventProc;
        ASYNC_COMPLETION completionProc;
        HTAPILINE htLine;
        HTAPICALL htCall;
        std::size_t newCallEntry;  // entry whose TAPI handle this message carries
        HDRVCALL hdCall;
        std::uint64_t openGeneration;  // the open of the line it belongs to
        DWORD message;
        DWORD_PTR param1, param2, param3;
    };

    std::size_t pendingNewCallOf(HDRVCALL hdCall) const;

    LineState& line_;
    std::vector<Entry> entries_;
};
