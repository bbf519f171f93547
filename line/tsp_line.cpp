// TspLine: identity, construction, call registry, messages to TAPI, open and
// close. Event dispatch, call control and the queries live in their own files.
#include "line/tsp_line.h"

#include <algorithm>
#include <chrono>

#include "call/handle_source.h"
#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "config/diagnostics.h"
#include "line/call_directory.h"
#include "line/line_outbox.h"
#include "link/message_tables.h"
#include "port/tsp_connection.h"
#include "link/tsp_device.h"

namespace {

constexpr DWORD kDevCapsSize = sizeof(LINEDEVCAPS);
constexpr DWORD kDevStatusSize = sizeof(LINEDEVSTATUS);
constexpr DWORD kPermanentLineID = 0x00123456;
constexpr DWORD kMaxRate = 3100;
constexpr DWORD kTspLineStates = 0x00144ECE;
constexpr DWORD kMaxAddresses = 0x1FFFFFFF;
// How long lineClose waits for the link's threads (on TAPI's own threads).
constexpr std::chrono::milliseconds kCloseLimit{15000};

}  // namespace

TspLine::TspLine(TspDevice* link, ASYNC_COMPLETION completionProc)
    : completionProc_(completionProc),
      link_(link)
{
    providerInfo_.set("Telephony Service Provider");
    lineName_.set("new line");
    devStatus_.dwTotalSize = kDevStatusSize;
    devStatus_.dwUsedSize = kDevStatusSize;
    devStatus_.dwLineFeatures = LINEFEATURE_MAKECALL;
    devStatus_.dwRoamMode = LINEROAMMODE_UNAVAIL;
    devStatus_.dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;

    devCaps_.dwTotalSize = kDevCapsSize;
    devCaps_.dwUsedSize = kDevCapsSize;
    devCaps_.dwPermanentLineID = kPermanentLineID;
    devCaps_.dwStringFormat = STRINGFORMAT_UNICODE;
    devCaps_.dwAddressModes = LINEADDRESSMODE_ADDRESSID | LINEADDRESSMODE_DIALABLEADDR;
    devCaps_.dwBearerModes = LINEBEARERMODE_VOICE;
    devCaps_.dwMaxRate = kMaxRate;
    devCaps_.dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
    devCaps_.dwGenerateDigitModes = LINEDIGITMODE_PULSE | LINEDIGITMODE_DTMF;
    devCaps_.dwDevCapFlags =
        LINEDEVCAPFLAGS_DIALDIALTONE | LINEDEVCAPFLAGS_DIALQUIET | LINEDEVCAPFLAGS_CLOSEDROP;
    devCaps_.dwMaxNumActiveCalls = 1;
    devCaps_.dwAnswerMode = LINEANSWERMODE_NONE;
    devCaps_.dwLineStates = kTspLineStates;
    devCaps_.dwLineFeatures = LINEFEATURE_MAKECALL;
    devCaps_.MinDialParams = LINEDIALPARAMS{0, 50, 50, 1000};
    devCaps_.MaxDialParams = LINEDIALPARAMS{255000, 255, 255, 255000};
    devCaps_.DefaultDialParams = LINEDIALPARAMS{2000, 95, 95, 60000};
}

TspLine::~TspLine()
{
    // The link goes first: destroying it stops the reader thread, which may
    // still be reporting to this line.
    link_.reset();
    if (directory_ != nullptr) {
        for (const auto& address : addresses_) {
            for (TspCall* call : address->calls())
                directory_->callRemoved(call->hdCall());
        }
    }
    callRefs_.clear();
    releasedRefs_.clear();
    waitingCall_ = HDRVCALL{};
    outstanding_.clear();
    addresses_.clear();
}

// ---------------------------------------------------------------- identity

void TspLine::setDeviceID(DWORD deviceID)
{
    std::lock_guard<std::mutex> lock(mutex_);
    deviceID_ = deviceID;
    // A line announced while the provider runs gets its device ID after its
    // address was made.
    for (auto& address : addresses_)
        address->setLineDeviceID(deviceID);
}

void TspLine::setCallDirectory(CallDirectory* directory)
{
    std::lock_guard<std::mutex> lock(mutex_);
    directory_ = directory;
}

LONG TspLine::placeCall(std::unique_ptr<TspCall> call, DWORD addressID)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return addCallToAddress(call.release(), addressID);
}

DWORD TspLine::deviceID() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return deviceID_;
}

HDRVLINE TspLine::driverHandle() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return hdLine_;
}

void TspLine::setName(const char* name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    lineName_.set(name);
}

void TspLine::setValueName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    valueName_ = name;
}

void TspLine::setRequestAnswerLimit(std::chrono::milliseconds limit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    requestAnswerLimit_ = limit;
}

void TspLine::setProviderInfo(const char* info)
{
    std::lock_guard<std::mutex> lock(mutex_);
    providerInfo_.set(info);
}

std::size_t TspLine::addressCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return addresses_.size();
}

DWORD TspLine::numOpens() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return devStatus_.dwNumOpens;
}

LONG TspLine::addAddress(const char* phoneNumber)
{
    std::unique_ptr<TspAddress> address(createAddress(phoneNumber));
    if (!address)
        return LINEERR_NOMEM;
    std::lock_guard<std::mutex> lock(mutex_);
    if (addresses_.size() >= kMaxAddresses)
        return LINEERR_NOMEM;  // the list is full; the address cannot be kept
    address->setLineDeviceID(deviceID_);
    address->setAddressID(static_cast<DWORD>(addresses_.size()));
    addresses_.push_back(std::move(address));
    devCaps_.dwNumAddresses = static_cast<DWORD>(addresses_.size());
    return 0;
}

TspCall* TspLine::findCall(HDRVCALL hdCall)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return findCallLocked(hdCall);
}

TspCall* TspLine::findCallLocked(HDRVCALL hdCall) const
{
    if (hdCall == HDRVCALL{})
        return nullptr;
    for (const auto& address : addresses_) {
        if (TspCall* call = address->findCall(hdCall))
            return call;
    }
    return nullptr;
}

// ----------------------------------------------------------- call queries

template <class Query>
LONG TspLine::queryCall(HDRVCALL hdCall, LONG notOnThisLine, Query query)
{
    std::lock_guard<std::mutex> lock(mutex_);
    TspCall* call = findCallLocked(hdCall);
    return call == nullptr ? notOnThisLine : query(*call);
}

LONG TspLine::getCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS lpCallStatus)
{
    return queryCall(hdCall, LINEERR_INVALCALLHANDLE, [&](TspCall& call) {
        return call.TSPI_lineGetCallStatus(hdCall, lpCallStatus);
    });
}

LONG TspLine::getCallInfo(HDRVCALL hdCall, LPLINECALLINFO lpCallInfo)
{
    return queryCall(hdCall, LINEERR_INVALCALLHANDLE,
                     [&](TspCall& call) { return call.TSPI_lineGetCallInfo(hdCall, lpCallInfo); });
}

LONG TspLine::getCallAddressID(HDRVCALL hdCall, LPDWORD lpdwAddressID)
{
    return queryCall(hdCall, LINEERR_OPERATIONFAILED, [&](TspCall& call) {
        return call.TSPI_lineGetCallAddressID(hdCall, lpdwAddressID);
    });
}

// ----------------------------------------------------------- call registry

TspAddress* TspLine::addressAt(DWORD addressID) const
{
    return addressID < addresses_.size() ? addresses_[addressID].get() : nullptr;
}

LONG TspLine::addCallToAddress(TspCall* call, DWORD addressID)
{
    // The call belongs to the address from here on; when it cannot be placed
    // it is destroyed, so that no caller is left with a call nobody owns.
    std::unique_ptr<TspCall> owned(call);
    if (addressID >= addresses_.size())
        return LINEERR_INVALADDRESSID;
    TspAddress* address = addresses_[addressID].get();
    if (call == nullptr || address == nullptr)
        return LINEERR_OPERATIONFAILED;
    // hLine shows the line's driver handle as it stands (while an open is
    // still under way, that of the open before, or 0); TAPI's 32-bit HLINE
    // keeps only its low bits, and the call never reports the value: TAPI
    // keeps its own hLine.
    call->setHLine(static_cast<HLINE>(valueOfHandle(hdLine_)));
    call->setLineDeviceID(deviceID_);
    call->setAddressID(addressID);
    const HDRVCALL hdCall = call->hdCall();
    const LONG added = address->addCall(std::move(owned));
    if (added == 0 && directory_ != nullptr)
        directory_->callAdded(hdCall, deviceID_);
    return added;
}

LONG TspLine::removeCallFromAddress(TspCall* call)
{
    if (call == nullptr)
        return LINEERR_OPERATIONFAILED;
    if (call->addressID() >= addresses_.size())
        return LINEERR_INVALADDRESSID;
    TspAddress* address = addresses_[call->addressID()].get();
    if (address == nullptr)
        return LINEERR_OPERATIONFAILED;
    if (directory_ != nullptr)
        directory_->callRemoved(call->hdCall());
    unnamedCalls_.erase(call->hdCall());
    return address->removeCall(call);
}

LONG TspLine::registerCallRef(TspCall* call)
{
    if (call == nullptr || call->hdCall() == HDRVCALL{})
        return LINEERR_OPERATIONFAILED;
    const bool inserted =
        callRefs_.emplace(static_cast<int>(call->callReference()), call->hdCall()).second;
    return inserted ? 0 : LINEERR_OPERATIONFAILED;
}

LONG TspLine::registerWaitingCall(TspCall* call)
{
    if (call == nullptr || call->hdCall() == HDRVCALL{})
        return LINEERR_OPERATIONFAILED;
    if (waitingCall_ != HDRVCALL{})
        return LINEERR_OPERATIONFAILED;  // one call waits at a time
    waitingCall_ = call->hdCall();
    unnamedCalls_.insert(call->hdCall());
    return 0;
}

LONG TspLine::unregisterCallRef(TspCall* call)
{
    if (call == nullptr)
        return LINEERR_OPERATIONFAILED;
    if (waitingCall_ != HDRVCALL{} && waitingCall_ == call->hdCall()) {
        waitingCall_ = HDRVCALL{};
        return 0;
    }
    if (callRefs_.empty())
        return LINEERR_OPERATIONFAILED;
    // Only the entry that names this very call goes; another call that holds
    // the same reference keeps it.
    const auto entry = callRefs_.find(static_cast<int>(call->callReference()));
    if (entry != callRefs_.end() && entry->second == call->hdCall())
        callRefs_.erase(entry);
    return 0;
}

LONG TspLine::assignCallRef(TspCall* call, int callReference)
{
    if (call == nullptr)
        return LINEERR_OPERATIONFAILED;
    const bool waiting = waitingCall_ != HDRVCALL{} && waitingCall_ == call->hdCall();
    // A waiting call takes whatever reference the telephone names first,
    // 0 included.
    if (!waiting && static_cast<DWORD>(callReference) == call->callReference())
        return LINEERR_OPERATIONFAILED;
    if (unregisterCallRef(call) != 0)
        return LINEERR_OPERATIONFAILED;
    unnamedCalls_.erase(call->hdCall());
    call->setCallReference(static_cast<DWORD>(callReference));
    return registerCallRef(call);
}

TspCall* TspLine::namedCall(int callReference) const
{
    const auto entry = callRefs_.find(callReference);
    return entry == callRefs_.end() ? nullptr : findCallLocked(entry->second);
}

TspCall* TspLine::waitingCall() const
{
    return findCallLocked(waitingCall_);
}

// ----------------------------------------------------------------- messages

void TspLine::sendLineDevState(LineOutbox& out, DWORD state, DWORD_PTR param2, DWORD_PTR param3)
{
    if ((state & devCaps_.dwLineStates) == 0)
        return;
    out.lineEvent(eventProc_, htLine_, LINE_LINEDEVSTATE, state, param2, param3);
}

void TspLine::announceNewCall(LineOutbox& out, TspCall* call)
{
    if (call == nullptr)
        return;
    out.newCall(eventProc_, htLine_, call->hdCall());
}

void TspLine::storeTapiCallHandle(HDRVCALL hdCall, HTAPICALL htCall)
{
    std::lock_guard<std::mutex> lock(mutex_);
    TspCall* call = findCallLocked(hdCall);
    if (call == nullptr)
        return;
    if (htCall != HTAPICALL{}) {
        call->setHtCall(htCall);
        return;
    }
    // TAPI declined it: no message for it, its reference free.
    const int reference = static_cast<int>(call->callReference());
    if (link_ && namedCall(reference) == call)
        link_->callClosed(reference, false);
    forgetCall(call);
}

bool TspLine::closedSince(std::uint64_t openGeneration) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closing_ || openGeneration != openGeneration_;
}

bool TspLine::deliverable(std::uint64_t openGeneration, HDRVCALL hdCall) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (openGeneration != openGeneration_)
        return false;
    return hdCall == HDRVCALL{} || findCallLocked(hdCall) != nullptr;
}

void TspLine::forgetCall(TspCall* call)
{
    unregisterCallRef(call);
    removeCallFromAddress(call);
}

void TspLine::settleAtClose(LineOutbox& out)
{
    while (!outstanding_.empty())
        finishRequest(out, outstanding_.front().requestID, LINEERR_OPERATIONFAILED);
    for (const auto& address : addresses_) {
        for (TspCall* call : address->calls())
            forgetCall(call);
    }
    callRefs_.clear();
    releasedRefs_.clear();
    unnamedCalls_.clear();
    waitingCall_ = HDRVCALL{};
    linkLost_ = false;
    closing_ = false;
    devStatus_.dwDevStatusFlags |= LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    // Nothing collected for this open reaches TAPI any more.
    ++openGeneration_;
}

void TspLine::changeNameAndNumber(const char* name, const char* phoneNumber)
{
    DeliveryGate::Inside gate(deliveryGate_);
    LineOutbox out(*this);
    Lock lock(mutex_);
    lineName_.set(name);
    if (!addresses_.empty())
        addresses_.front()->setPhoneNumber(phoneNumber);
    if (devStatus_.dwNumOpens != 0)
        sendLineDevState(out, LINEDEVSTATE_CAPSCHANGE, 0, 0);
}

void TspLine::onLinkRestored()
{
    DeliveryGate::Inside gate(deliveryGate_);
    LineOutbox out(*this);
    Lock lock(mutex_);
    if (devStatus_.dwNumOpens == 0 || !linkLost_)
        return;
    linkLost_ = false;
    devStatus_.dwDevStatusFlags |= LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    sendLineDevState(out, LINEDEVSTATE_CONNECTED, 0, 0);
    sendLineDevState(out, LINEDEVSTATE_INSERVICE, 0, 0);
}

void TspLine::onLinkLost()
{
    DeliveryGate::Inside gate(deliveryGate_);
    LineOutbox out(*this);
    Lock lock(mutex_);
    if (devStatus_.dwNumOpens == 0 || linkLost_)
        return;
    linkLost_ = true;
    while (!outstanding_.empty())
        finishRequest(out, outstanding_.front().requestID, LINEERR_OPERATIONFAILED);
    // The calls stay until TAPI closes them; the telephone's next calls are
    // new ones.
    for (const auto& address : addresses_) {
        for (TspCall* call : address->calls()) {
            unregisterCallRef(call);
            if (call->callState() == LINECALLSTATE_IDLE)
                continue;
            sendCallState(out, call, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL,
                          call->mediaMode());
            sendCallState(out, call, LINECALLSTATE_IDLE, 0, call->mediaMode());
        }
    }
    callRefs_.clear();
    releasedRefs_.clear();
    waitingCall_ = HDRVCALL{};
    devStatus_.dwDevStatusFlags &= ~(LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE);
    sendLineDevState(out, LINEDEVSTATE_OUTOFSERVICE, 0, 0);
    sendLineDevState(out, LINEDEVSTATE_DISCONNECTED, 0, 0);
}

void TspLine::sendCallState(LineOutbox& out, TspCall* call, DWORD state, DWORD_PTR mode,
                            DWORD mediaMode)
{
    if (call == nullptr)
        return;
    call->setCallState(state);
    if ((state & call->callStates()) == 0)
        return;
    out.callEvent(eventProc_, htLine_, call->hdCall(), call->htCall(), LINE_CALLSTATE, state, mode,
                  mediaMode);
}

void TspLine::sendCallInfo(LineOutbox& out, TspCall* call, DWORD infoStates)
{
    if (call == nullptr)
        return;
    out.callEvent(eventProc_, htLine_, call->hdCall(), call->htCall(), LINE_CALLINFO, infoStates, 0,
                  0);
}

void TspLine::completeRequest(LineOutbox& out, DRV_REQUESTID requestID, LONG result)
{
    out.completion(completionProc_, requestID, result);
}

// ------------------------------------------------------------- open, close

LONG TspLine::TSPI_lineOpen(DWORD dwDeviceID, HTAPILINE htLine, LPHDRVLINE lphdLine,
                            DWORD dwTSPIVersion, LINEEVENT lpfnEventProc)
{
    if (dwTSPIVersion != kTspiVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (dwDeviceID != deviceID())
        return LINEERR_OPERATIONFAILED;
    // A line whose configuration does not build has no link: it is there so
    // that the other lines keep their device IDs, and cannot be opened.
    if (!link_)
        return LINEERR_RESOURCEUNAVAIL;
    if (link_->connection() == nullptr)
        return LINEERR_OPERATIONFAILED;

    // TAPI's side is known before the telephone is: a telephone whose
    // reports are still on may announce a call during the open.
    {
        Lock lock(mutex_);
        if (devStatus_.dwNumOpens == 0) {
            eventProc_ = lpfnEventProc;
            htLine_ = htLine;
        }
    }
    // The link's open does not hold the line lock: it waits for the
    // telephone, whose answers arrive through this line on the parser thread.
    const LONG opened = link_->open();
    if (opened != 0) {
        DeliveryGate::Inside gate(deliveryGate_);
        LineOutbox out(*this);
        Lock lock(mutex_);
        if (devStatus_.dwNumOpens == 0)
            settleAtClose(out);
        return opened == TspDevice::kPortUnavailable ? LINEERR_ALLOCATED : LINEERR_OPERATIONFAILED;
    }

    LineOutbox out(*this);
    Lock lock(mutex_);
    // An idle line gets a new handle; further opens share it.
    if (devStatus_.dwNumOpens == 0) {
        const HDRVLINE fresh = handleFromValue<HDRVLINE>(HandleSource::process().next());
        if (fresh == HDRVLINE{}) {
            lock.unlock();
            closeLinkOnce();
            return LINEERR_NOMEM;
        }
        hdLine_ = fresh;
    }
    if (lphdLine != nullptr)
        *lphdLine = hdLine_;
    ++devStatus_.dwNumOpens;
    applyPhoneVersionRule(out);
    return 0;
}

void TspLine::applyPhoneVersionRule(LineOutbox& out)
{
    // The rule concerns the address added last.
    if (!firmwareLacksConference(phoneVersion_) || addresses_.empty())
        return;
    TspAddress& address = *addresses_.back();
    address.setTransferModes(LINETRANSFERMODE_TRANSFER);
    out.lineEvent(eventProc_, htLine_, LINE_ADDRESSSTATE, address.addressID(),
                  LINEADDRESSSTATE_CAPSCHANGE, 0);
}

LONG TspLine::TSPI_lineClose(HDRVLINE hdLine)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A line that is not open has nothing to close, even though its
        // driver handle stays recorded.
        if (hdLine != hdLine_ || devStatus_.dwNumOpens == 0)
            return LINEERR_INVALLINEHANDLE;
    }
    if (!link_ || link_->connection() == nullptr)
        return LINEERR_OPERATIONFAILED;
    closeLinkOnce();
    return 0;
}

// The link's close tells its threads to end after the command that ends the
// telephone's reports, failing what it still had queued. Outside a TAPI
// callback the close waits for them (bounded); inside one it only tells
// them, since a thread it would wait for may be waiting for this very
// callback to return. What is left is settled at once either way, and
// whatever the link's threads still carry to the gate is for no one.
void TspLine::closeLinkOnce()
{
    {
        Lock lock(mutex_);
        closing_ = devStatus_.dwNumOpens <= 1;
    }
    deliveryGate_.wakeWaiters();
    link_->close();
    if (!DeliveryGate::inCallback())
        link_->waitClosed(kCloseLimit);

    DeliveryGate::Inside gate(deliveryGate_);
    LineOutbox out(*this);
    Lock lock(mutex_);
    const bool wasOpen = devStatus_.dwNumOpens > 0;
    if (wasOpen)
        --devStatus_.dwNumOpens;
    if (devStatus_.dwNumOpens == 0) {
        settleAtClose(out);
        // The last close retires the handle; driverHandle still shows it.
        if (wasOpen)
            HandleSource::process().release(valueOfHandle(hdLine_));
    } else {
        closing_ = false;
    }
}

void TspLine::shutdownLink()
{
    beginShutdown();
    finishShutdown(std::chrono::steady_clock::now() + kCloseLimit);
}

void TspLine::beginShutdown()
{
    DWORD opens = 0;
    {
        Lock lock(mutex_);
        opens = devStatus_.dwNumOpens;
        if (opens == 0 || !link_ || shuttingDown_)
            return;
        shuttingDown_ = true;
        closing_ = true;
    }
    deliveryGate_.wakeWaiters();
    // The link counts the opens too: the last of these closes it.
    for (DWORD i = 0; i < opens; ++i)
        link_->close();
}

void TspLine::finishShutdown(std::chrono::steady_clock::time_point deadline)
{
    {
        Lock lock(mutex_);
        if (!shuttingDown_)
            return;
    }
    if (!DeliveryGate::inCallback()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        link_->waitClosed(std::max(left, std::chrono::milliseconds{0}));
    }
    DeliveryGate::Inside gate(deliveryGate_);
    LineOutbox out(*this);
    Lock lock(mutex_);
    shuttingDown_ = false;
    if (devStatus_.dwNumOpens == 0)
        return;
    devStatus_.dwNumOpens = 0;
    settleAtClose(out);
    HandleSource::process().release(valueOfHandle(hdLine_));
}
