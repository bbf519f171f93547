#include "tests/line/line_test_support.h"

#include <sstream>

#include <gtest/gtest.h>

namespace linetest {

// ------------------------------------------------------------ TapiRecorder

TapiRecorder& TapiRecorder::instance()
{
    static TapiRecorder recorder;
    return recorder;
}

void CALLBACK TapiRecorder::lineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg,
                                      DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3)
{
    TapiRecorder& self = instance();
    std::lock_guard<std::mutex> lock(self.mutex_);
    if (dwMsg == LINE_NEWCALL) {
        // TAPI answers a new call with its own handle for it.
        *reinterpret_cast<HTAPICALL*>(dwParam2) = tapiHandle(++self.newCalls_);
        self.announced_.push_back(reinterpret_cast<HDRVCALL>(dwParam1));
    }
    TapiRecord record;
    record.htLine = htLine;
    record.htCall = htCall;
    record.message = dwMsg;
    record.param1 = dwParam1;
    record.param2 = dwParam2;
    record.param3 = dwParam3;
    self.records_.push_back(record);
    self.changed_.notify_all();
}

void CALLBACK TapiRecorder::completion(DRV_REQUESTID dwRequestID, LONG lResult)
{
    TapiRecorder& self = instance();
    std::lock_guard<std::mutex> lock(self.mutex_);
    TapiRecord record;
    record.completion = true;
    record.requestID = dwRequestID;
    record.result = lResult;
    self.records_.push_back(record);
    self.changed_.notify_all();
}

void TapiRecorder::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    records_.clear();
    announced_.clear();
    newCalls_ = 0;
}

std::vector<TapiRecord> TapiRecorder::records() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return records_;
}

std::vector<TapiRecord> TapiRecorder::take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TapiRecord> taken;
    taken.swap(records_);
    return taken;
}

std::vector<LONG> TapiRecorder::completionsOf(DRV_REQUESTID requestID) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LONG> results;
    for (const TapiRecord& r : records_) {
        if (r.completion && r.requestID == requestID)
            results.push_back(r.result);
    }
    return results;
}

bool TapiRecorder::waitFor(const std::function<bool(const std::vector<TapiRecord>&)>& pred,
                           std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(records_); });
}

bool TapiRecorder::waitForCompletion(DRV_REQUESTID requestID, LONG& result,
                                     std::chrono::milliseconds limit)
{
    bool found = false;
    waitFor(
        [&](const std::vector<TapiRecord>& records) {
            for (const TapiRecord& r : records) {
                if (r.completion && r.requestID == requestID) {
                    result = r.result;
                    found = true;
                }
            }
            return found;
        },
        limit);
    return found;
}

std::vector<TapiRecord> messagesOf(const std::vector<TapiRecord>& records, DWORD message)
{
    std::vector<TapiRecord> found;
    for (const TapiRecord& r : records) {
        if (!r.completion && r.message == message)
            found.push_back(r);
    }
    return found;
}

std::string describe(const std::vector<TapiRecord>& records)
{
    std::ostringstream text;
    for (const TapiRecord& r : records) {
        if (!text.str().empty())
            text << ' ';
        if (r.completion) {
            text << "COMPLETE(" << r.requestID << ',' << std::hex << "0x" << r.result << std::dec
                 << ')';
            continue;
        }
        switch (r.message) {
        case LINE_NEWCALL:
            text << "NEWCALL";
            break;
        case LINE_CALLSTATE:
            text << "CALLSTATE(0x" << std::hex << r.param1 << std::dec << ')';
            break;
        case LINE_CALLINFO:
            text << "CALLINFO(0x" << std::hex << r.param1 << std::dec << ')';
            break;
        case LINE_LINEDEVSTATE:
            text << "LINEDEVSTATE(0x" << std::hex << r.param1 << std::dec << ',' << r.param2 << ','
                 << r.param3 << ')';
            break;
        case LINE_ADDRESSSTATE:
            text << "ADDRESSSTATE(" << r.param1 << ",0x" << std::hex << r.param2 << std::dec << ')';
            break;
        default:
            text << "MSG" << r.message;
        }
    }
    return text.str();
}

// ----------------------------------------------------------- FakeConnection

std::uint32_t FakeConnection::open()
{
    ++opens;
    return openResult;
}

std::int32_t FakeConnection::close()
{
    ++closes;
    return opens - closes;
}

std::uint32_t FakeConnection::write(const char*, std::uint32_t count)
{
    return count;
}

// ----------------------------------------------------------------- FakeLink

FakeLink::FakeLink() : connection_(new FakeConnection)
{
    setConnection(connection_);
    // The link of this telephone lacks these.
    results_["hold"] = PHONEERR_OPERATIONUNAVAIL;
    results_["unhold"] = PHONEERR_OPERATIONUNAVAIL;
    results_["accept"] = PHONEERR_OPERATIONUNAVAIL;
    results_["blindTransfer"] = PHONEERR_OPERATIONUNAVAIL;
}

LONG FakeLink::record(const std::string& operation, const std::string& detail)
{
    std::function<void()> action;
    LONG result = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        operations_.push_back(detail.empty() ? operation : operation + " " + detail);
        const auto r = results_.find(operation);
        if (r != results_.end())
            result = r->second;
        const auto a = actions_.find(operation);
        if (a != actions_.end())
            action = a->second;
    }
    if (action)
        action();
    return result;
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

LONG FakeLink::open()
{
    if (!versionAtOpen.empty() && line() != nullptr)
        line()->setPhoneVersion(versionAtOpen.c_str());
    return record("open");
}

LONG FakeLink::close() { return record("close"); }
LONG FakeLink::makeCall(TspCall*, const char* digits) { return record("makeCall", digits); }
LONG FakeLink::dial(TspCall*, const char* digits) { return record("dial", digits); }
LONG FakeLink::setupTransfer(TspCall*, TspCall*) { return record("setupTransfer"); }
LONG FakeLink::prepareAddToConference(TspCall*, TspCall*) { return record("prepareAddToConference"); }
LONG FakeLink::hold(TspCall*) { return record("hold"); }
LONG FakeLink::unhold(TspCall*) { return record("unhold"); }
LONG FakeLink::accept(TspCall*) { return record("accept"); }
LONG FakeLink::answer(TspCall*) { return record("answer"); }
LONG FakeLink::redirect(TspCall*, const char* digits) { return record("redirect", digits); }
LONG FakeLink::drop(TspCall*) { return record("drop"); }
LONG FakeLink::addToConference(TspCall*, TspCall*) { return record("addToConference"); }
LONG FakeLink::swapHold(TspCall*, TspCall*) { return record("swapHold"); }
LONG FakeLink::blindTransfer(TspCall*, const char* digits) { return record("blindTransfer", digits); }
LONG FakeLink::completeTransferAsConference(TspCall*, TspCall*, TspCall*)
{
    return record("completeTransferAsConference");
}
LONG FakeLink::completeTransfer(TspCall*, TspCall*) { return record("completeTransfer"); }
void FakeLink::forgetCall(TspCall* call) { forgotten.push_back(call); }

// ------------------------------------------------------------------ helpers

PhoneMessage event(int reference, PhoneEventKind kind, const char* callerID,
                   const char* callerIDName)
{
    PhoneMessage message;
    message.setCallReference(reference);
    message.setKind(kind);
    if (callerID != nullptr)
        message.texts().setCallerID(callerID);
    if (callerIDName != nullptr)
        message.texts().setCallerIDName(callerIDName);
    return message;
}

std::basic_string<WCHAR> wide(const wchar_t* text)
{
    std::basic_string<WCHAR> result;
    for (; text != nullptr && *text != 0; ++text)
        result.push_back(static_cast<WCHAR>(*text));
    return result;
}

// ----------------------------------------------------------------- OpenLine

OpenLine::OpenLine(const std::string& versionAtOpen)
{
    TapiRecorder::instance().reset();
    link_ = new FakeLink;
    link_->versionAtOpen = versionAtOpen;
    line_ = std::make_unique<AtPhoneLine>(link_, &TapiRecorder::completion);
    link_->setLine(line_.get());
    line_->setDeviceID(0);
    EXPECT_EQ(line_->addAddress("100"), 0);
    EXPECT_EQ(line_->TSPI_lineOpen(0, reinterpret_cast<HTAPILINE>(0x4001), &hdLine_,
                                   TspLine::kTspiVersion, &TapiRecorder::lineEvent),
              0);
}

HDRVCALL TapiRecorder::announcedCall(std::size_t n) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return n == 0 || n > announced_.size() ? HDRVCALL{} : announced_[n - 1];
}

std::size_t TapiRecorder::announcedCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return announced_.size();
}

HDRVCALL OpenLine::announcedCall(std::size_t n) const
{
    return TapiRecorder::instance().announcedCall(n);
}

DWORD OpenLine::callState(HDRVCALL hdCall)
{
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
    EXPECT_EQ(line_->TSPI_lineMakeCall(requestID, hdLine_, htCall, &hdCall, text.c_str(), 0,
                                       nullptr),
              static_cast<LONG>(requestID));
    return hdCall;
}

HDRVCALL OpenLine::connectedIncomingCall(int reference)
{
    const std::size_t before = TapiRecorder::instance().announcedCount();
    send(event(reference, PhoneEventKind::Offering, "0815", "Meier"));
    send(reference, PhoneEventKind::Connected);
    return announcedCall(before + 1);
}

}  // namespace linetest
