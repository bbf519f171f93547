#pragma once

#include <atomic>

#include "call/phone_message.h"
#include "link/reported_calls.h"
#include "link/tsp_device.h"

// Hands the link's reports to its line: the telephone's events, kept in step
// with ReportedCalls, and the outcomes of requests. It follows the call a
// request has created until the telephone names it, so that ReportedCalls
// can tell which reference names that call.
//
// Threads: the parser and the writer thread report; TAPI's threads mark a
// call as created. It has no lock of its own (ReportedCalls takes its own,
// released before the line is called), and it reads the line from the link
// at each report, keeping no pointer to it.
class LineReporter {
public:
    LineReporter(const TspDevice& device, ReportedCalls& calls);

    // Hands a report to the line, keeping ReportedCalls in step with it.
    void deliver(const PhoneMessage& record);
    // Reports `kind` for the reference in `record`, which the caller owns.
    void report(PhoneMessage& record, PhoneEventKind kind, int reference);
    // The same in a record of its own, for the writer thread (the parser's
    // record may be in use at the same time).
    void reportFromWriter(PhoneEventKind kind, int reference);
    // Tells the line the outcome of the request with this token; true when
    // the line settled it now. A request that created a call and failed
    // leaves no call waiting.
    bool settle(RequestToken token, LONG result);
    // The request with this token has created a call that waits for the
    // telephone to name it.
    void callCreated(RequestToken token);
    // No call waits for the telephone to name it (any more).
    void forgetNewCall();
    // The same when the call waiting was created by the request with `token`.
    void forgetNewCallOf(RequestToken token);

private:
    const TspDevice& device_;
    ReportedCalls& calls_;
    // The request whose new call waits for the telephone to name it, or
    // kNobodyWaits: one value, so that a request's call that begins to wait
    // is never wiped out by the end of an earlier one.
    static constexpr RequestToken kNobodyWaits = ~RequestToken{0};
    std::atomic<RequestToken> waitingRequest_{kNobodyWaits};
};
