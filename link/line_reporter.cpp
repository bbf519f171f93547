/*
 * Passes reports and request outcomes to the line. A request's token is stored by callCreated and
 * stays until deliver sees a reference gain its call, or until the request fails or is forgotten.
 * Tokens are mostly cleared by compare-and-exchange, so a newer one stays.
 */
#include "link/line_reporter.h"

#include "link/phone_event_sink.h"

LineReporter::LineReporter(const TspDevice& device, ReportedCalls& calls)
    : device_(device),
      calls_(calls)
{
}

void LineReporter::deliver(const PhoneMessage& record)
{
    PhoneEventSink* sink = device_.line();
    if (sink == nullptr)
        return;
    RequestToken waiting = waitingRequest_.load();
    const bool waits = waiting != kNobodyWaits;
    // Taken before onReport, which may add the call: only a change from no call to a call ends the
    // wait. An Offering never does.
    const bool had = calls_.has(record.callReference());
    calls_.onReport(record, waits);
    // The first reference without a call has named the waiting call.
    if (waits && !had && calls_.has(record.callReference()) &&
        !(record.kind() == PhoneEventKind::Offering))
        waitingRequest_.compare_exchange_strong(waiting, kNobodyWaits);
    sink->onPhoneEvent(record);
}

void LineReporter::report(PhoneMessage& record, PhoneEventKind kind, int reference)
{
    record.setCallReference(reference);
    record.setKind(kind);
    deliver(record);
}

void LineReporter::reportFromWriter(PhoneEventKind kind, int reference)
{
    PhoneMessage record;
    report(record, kind, reference);
}

bool LineReporter::settle(RequestToken token, LONG result)
{
    // Done even when there is no line to tell.
    if (result != 0)
        forgetNewCallOf(token);
    PhoneEventSink* sink = device_.line();
    return sink != nullptr && sink->onRequestOutcome(token, result);
}

void LineReporter::callCreated(RequestToken token)
{
    waitingRequest_.store(token);
}

void LineReporter::forgetNewCall()
{
    waitingRequest_.store(kNobodyWaits);
}

void LineReporter::forgetNewCallOf(RequestToken token)
{
    waitingRequest_.compare_exchange_strong(token, kNobodyWaits);
}
