/*
 * Runs an AtPhoneLine against a scripted link, with the test playing both TAPI and the telephone.
 * Requests of the line end in FakeLink::record, which logs them, keeps their token and returns a
 * preset result. OpenLine::send goes the other way: it hands an event to the line and settles the
 * matching request with the kept token. What the line reports to TAPI lands in the shared
 * TapiRecorder, which the OpenLine constructor resets, so creating a second OpenLine discards the
 * records of the first.
 */
#include "tests/line/line_test_support.h"

#include <gtest/gtest.h>

namespace linetest {

// ----------------------------------------------------------- FakeConnection

std::uint32_t FakeConnection::open()
{
    ++opens;
    // The attempt is counted even if openResult is 0, which FakeLink::open treats as a failed
    // open.
    return openResult;
}

std::int32_t FakeConnection::close()
{
    ++closes;
    // Opens not yet matched by a close, failed opens included: two opens and one close give 1.
    return opens - closes;
}

std::uint32_t FakeConnection::write(const char*, std::uint32_t count)
{
    // Claims that all bytes were written and keeps none; tests look at FakeLink::operations()
    // instead.
    return count;
}

// ----------------------------------------------------------------- FakeLink

FakeLink::FakeLink()
    : connection_(new FakeConnection)
{
    // The base class gets the same object that connection_ points to, so fakeConnection() shows
    // the counters of the connection in use.
    setConnection(connection_);
    // The link of this telephone lacks these.
    results_["hold"] = PHONEERR_OPERATIONUNAVAIL;
    // These are defaults: setResult("hold", 0), for example, replaces the entry and lets the
    // operation succeed.
    results_["unhold"] = PHONEERR_OPERATIONUNAVAIL;
    results_["accept"] = PHONEERR_OPERATIONUNAVAIL;
}

// Takes log entry, result, token and action in one locked step, so a test on another thread sees
// them together. An operation without an entry in results_ returns 0.
LONG FakeLink::record(const std::string& operation, const std::string& detail, RequestToken token)
{
    std::function<void()> action;
    LONG result = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // "makeCall" with "123" is logged as "makeCall 123"; an empty detail adds no trailing
        // space.
        operations_.push_back(detail.empty() ? operation : operation + " " + detail);
        const auto r = results_.find(operation);
        if (r != results_.end())
            result = r->second;
        // As the link: a request it refused waits for no answer.
        if (token != kNoToken && result == 0)
            tokens_[operation] = token;
        const auto a = actions_.find(operation);
        if (a != actions_.end())
            action = a->second;
    }
    // Must run with mutex_ released and the token already stored: an action that calls
    // OpenLine::send gets to tokenOf, which locks the same non-recursive mutex. It runs for
    // refused operations too, and before the caller has the result.
    if (action)
        action();
    return result;
}

// Reading does not remove the token, so it is still found after its request was settled. A newer
// accepted request of the same operation overwrites it.
RequestToken FakeLink::tokenOf(const std::string& operation) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = tokens_.find(operation);
    return found == tokens_.end() ? kNoToken : found->second;
}

std::vector<std::string> FakeLink::operations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return operations_;
}

void FakeLink::setResult(const std::string& operation, LONG result)
{
    std::lock_guard<std::mutex> lock(mutex_);
    results_[operation] = result;
}

void FakeLink::onOperation(const std::string& operation, std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(mutex_);
    actions_[operation] = std::move(action);
}

// A connection that fails to open ends the attempt before anything is recorded, so "open" is then
// missing from operations().
LONG FakeLink::open()
{
    // As the real link, it opens and closes its connection itself.
    if (connection_->open() == 0)
        return kPortUnavailable;
    // Comes before record("open"), so an action set for "open" already finds the version
    // delivered.
    if (!versionAtOpen.empty() && line() != nullptr)
        line()->setPhoneVersion(versionAtOpen.c_str());
    // If the preset result refuses the open, the connection is closed again and its opens and
    // closes stay equal.
    const LONG result = record("open");
    if (result != 0)
        connection_->close();
    return result;
}

LONG FakeLink::close()
{
    // The connection is closed whatever result is set for "close".
    connection_->close();
    return record("close");
}
// The call is ignored here, so the log tells which operation was asked for but not for which call.
// The digits become a std::string and must not be null.
LONG FakeLink::makeCall(TspCall*, const char* digits, RequestToken token)
{
    return record("makeCall", digits, token);
}
LONG FakeLink::dial(TspCall*, const char* digits, RequestToken token)
{
    return record("dial", digits, token);
}
LONG FakeLink::setupTransfer(TspCall*, TspCall*, RequestToken token)
{
    return record("setupTransfer", "", token);
}
LONG FakeLink::prepareAddToConference(TspCall*, TspCall*, RequestToken token)
{
    return record("prepareAddToConference", "", token);
}
LONG FakeLink::hold(TspCall*, RequestToken token)
{
    return record("hold", "", token);
}
LONG FakeLink::unhold(TspCall*, RequestToken token)
{
    return record("unhold", "", token);
}
LONG FakeLink::accept(TspCall*, RequestToken token)
{
    return record("accept", "", token);
}
LONG FakeLink::answer(TspCall*, RequestToken token)
{
    return record("answer", "", token);
}
LONG FakeLink::redirect(TspCall*, const char* digits, RequestToken token)
{
    return record("redirect", digits, token);
}
LONG FakeLink::drop(TspCall*, RequestToken token)
{
    return record("drop", "", token);
}
LONG FakeLink::addToConference(TspCall*, TspCall*, RequestToken token)
{
    return record("addToConference", "", token);
}
LONG FakeLink::swapHold(TspCall*, TspCall*, RequestToken token)
{
    return record("swapHold", "", token);
}
// Logged under its own name, apart from completeTransfer, which is why send has to look for a
// token under both.
LONG FakeLink::completeTransferAsConference(TspCall*, TspCall*, TspCall*, RequestToken token)
{
    return record("completeTransferAsConference", "", token);
}
LONG FakeLink::completeTransfer(TspCall*, TspCall*, RequestToken token)
{
    return record("completeTransfer", "", token);
}
// ------------------------------------------------------------------ helpers

PhoneMessage event(int reference, PhoneEventKind kind, const char* callerID,
                   const char* callerIDName)
{
    PhoneMessage message;
    message.setCallReference(reference);
    message.setKind(kind);
    // Null leaves the text as a new message has it; an empty string is still passed on.
    if (callerID != nullptr)
        message.texts().setCallerID(callerID);
    if (callerIDName != nullptr)
        message.texts().setCallerIDName(callerIDName);
    return message;
}

// ----------------------------------------------------------------- OpenLine

OpenLine::OpenLine(const std::string& versionAtOpen)
{
    // Reset before the line exists, so announcedCall(1) is the first call of this line.
    TapiRecorder::instance().reset();
    link_ = new FakeLink;
    link_->versionAtOpen = versionAtOpen;
    line_ = std::make_unique<AtPhoneLine>(link_, &TapiRecorder::completion);
    // The link needs its line before TSPI_lineOpen, because FakeLink::open delivers versionAtOpen
    // through line().
    link_->setLine(line_.get());
    line_->setDeviceID(0);
    EXPECT_EQ(line_->addAddress("100"), 0);
    EXPECT_EQ(line_->TSPI_lineOpen(0, reinterpret_cast<HTAPILINE>(0x4001), &hdLine_,
                                   TspLine::kTspiVersion, &TapiRecorder::lineEvent),
              0);
}

HDRVCALL OpenLine::announcedCall(std::size_t n) const
{
    return TapiRecorder::instance().announcedCall(n);
}

DWORD OpenLine::callState(HDRVCALL hdCall)
{
    // TAPI structures carry the size of their buffer in dwTotalSize, which the caller fills in
    // before the call.
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    EXPECT_EQ(line_->getCallStatus(hdCall, &status), 0);
    return status.dwCallState;
}

DWORD OpenLine::callFeatures(HDRVCALL hdCall)
{
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    EXPECT_EQ(line_->getCallStatus(hdCall, &status), 0);
    return status.dwCallFeatures;
}

LINECALLINFO OpenLine::callInfo(HDRVCALL hdCall)
{
    // There is room for the fixed part alone, so texts such as the caller's number do not fit.
    LINECALLINFO info{};
    info.dwTotalSize = sizeof info;
    EXPECT_EQ(line_->getCallInfo(hdCall, &info), 0);
    return info;
}

DWORD OpenLine::callID(HDRVCALL hdCall)
{
    return callInfo(hdCall).dwCallID;
}

HDRVCALL OpenLine::makeCall(DRV_REQUESTID requestID, const wchar_t* destination, HTAPICALL htCall)
{
    HDRVCALL hdCall{};
    const auto text = wide(destination);
    // An accepted asynchronous request returns its own request ID. The outcome follows when the
    // test sends MakeCallDone or MakeCallFailed.
    EXPECT_EQ(
        line_->TSPI_lineMakeCall(requestID, hdLine_, htCall, &hdCall, text.c_str(), 0, nullptr),
        static_cast<LONG>(requestID));
    return hdCall;
}

HDRVCALL OpenLine::connectedIncomingCall(int reference)
{
    // Counting first keeps earlier calls out of the way: with two calls announced, the new one is
    // number 3.
    const std::size_t before = TapiRecorder::instance().announcedCount();
    send(event(reference, PhoneEventKind::Offering, "0815", "Meier"));
    send(reference, PhoneEventKind::Connected);
    return announcedCall(before + 1);
}

std::pair<HDRVCALL, HDRVCALL> OpenLine::heldAndConsultation()
{
    const HDRVCALL held = connectedIncomingCall(0);
    // The first call is on hold before the second arrives. Both are built from incoming events, so
    // no setupTransfer appears in the link's log.
    send(0, PhoneEventKind::OnHoldPendTransfer);
    return {held, connectedIncomingCall(1)};
}

}  // namespace linetest

namespace linetest {

namespace {

// Which request each answer of the telephone settles, as the link matches
// them (by the operation that sent the command), and whether it settles it
// with success.
struct Settles {
    PhoneEventKind kind;
    const char* operation;
    bool success;
};

using K = PhoneEventKind;
// Kinds without a row, such as Offering, settle no request. The two CompleteTransfer kinds are
// left out because either of two operations may have asked for them; send handles them after the
// loop.
constexpr Settles kSettles[] = {
    {K::MakeCallDone, "makeCall", true},
    {K::MakeCallFailed, "makeCall", false},
    {K::SetupTransferDone, "setupTransfer", true},
    {K::SetupTransferFailed, "setupTransfer", false},
    {K::AnswerDone, "answer", true},
    {K::AnswerFailed, "answer", false},
    {K::RedirectDone, "redirect", true},
    {K::RedirectFailed, "redirect", false},
    {K::DropDone, "drop", true},
    {K::DropFailed, "drop", false},
    {K::SwapHoldDone, "swapHold", true},
    {K::SwapHoldFailed, "swapHold", false},
    {K::UnholdDone, "unhold", true},
    {K::UnholdFailed, "unhold", false},
    {K::HoldDone, "hold", true},
    {K::HoldFailed, "hold", false},
    {K::DialDone, "dial", true},
    {K::DialFailed, "dial", false},
    {K::AcceptDone, "accept", true},
    {K::AcceptFailed, "accept", false},
    {K::AddToConferenceDone, "addToConference", true},
    {K::AddToConferenceFailed, "addToConference", false},
    {K::PrepareAddToConferenceDone, "prepareAddToConference", true},
    {K::PrepareAddToConferenceFailed, "prepareAddToConference", false},
};

}  // namespace

void OpenLine::send(const PhoneMessage& message)
{
    // The event goes first, so the line has handled the answer before the request completes.
    line_->onPhoneEvent(message);
    // The link reports a request's answer, then settles the request.
    for (const Settles& row : kSettles) {
        if (row.kind != message.kind())
            continue;
        RequestToken token = link_->tokenOf(row.operation);
        // A transfer is completed by one of two operations.
        if (token == kNoToken && message.kind() == K::CompleteTransferDone)
            token = link_->tokenOf("completeTransfer");
        // Without a token the event stands alone, as when the telephone acts with no request from
        // the line.
        if (token != kNoToken)
            line_->onRequestOutcome(token, row.success ? 0 : PHONEERR_OPERATIONFAILED);
        return;
    }
    if (message.kind() == K::CompleteTransferDone || message.kind() == K::CompleteTransferFailed) {
        const bool success = message.kind() == K::CompleteTransferDone;
        // Tokens are not erased, so one from an earlier transfer may still be there. The loop
        // stops at the first token for which onRequestOutcome returns true and otherwise tries the
        // other operation.
        for (const char* operation : {"completeTransfer", "completeTransferAsConference"}) {
            const RequestToken token = link_->tokenOf(operation);
            if (token != kNoToken &&
                line_->onRequestOutcome(token, success ? 0 : PHONEERR_OPERATIONFAILED))
                return;
        }
    }
}

}  // namespace linetest
