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
    const bool waits = newCallWaits_.load();
    const bool had = calls_.has(record.callReference());
    calls_.onReport(record, waits);
    // The first reference without a call has named the waiting call.
    if (waits && !had && calls_.has(record.callReference()) &&
        !(record.kind() == PhoneEventKind::Offering))
        newCallWaits_ = false;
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
    if (result != 0)
        forgetNewCallOf(token);
    PhoneEventSink* sink = device_.line();
    return sink != nullptr && sink->onRequestOutcome(token, result);
}

void LineReporter::callCreated(RequestToken token)
{
    creatingRequest_ = token;
    newCallWaits_ = true;
}

void LineReporter::forgetNewCall()
{
    newCallWaits_ = false;
}

void LineReporter::forgetNewCallOf(RequestToken token)
{
    if (creatingRequest_.load() == token)
        newCallWaits_ = false;
}
