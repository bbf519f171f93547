#include "line/line_call_registry.h"

#include "call/handle_source.h"
#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "line/call_directory.h"
#include "line/handle_value.h"

namespace {

constexpr std::size_t kMaxAddresses = 0x1FFFFFFF;

}  // namespace

LineCallRegistry::LineCallRegistry() = default;

LineCallRegistry::~LineCallRegistry()
{
    if (directory_ != nullptr) {
        for (const auto& address : addresses_) {
            for (TspCall* call : address->calls())
                directory_->callRemoved(call->hdCall());
        }
    }
    callRefs_.clear();
    releasedRefs_.clear();
    waitingCall_ = HDRVCALL{};
    addresses_.clear();
}

LONG LineCallRegistry::addAddress(std::unique_ptr<TspAddress> address, DWORD lineDeviceID)
{
    if (addresses_.size() >= kMaxAddresses)
        return LINEERR_NOMEM;  // the list is full; the address cannot be kept
    address->setLineDeviceID(lineDeviceID);
    address->setAddressID(static_cast<DWORD>(addresses_.size()));
    addresses_.push_back(std::move(address));
    return 0;
}

void LineCallRegistry::setLineDeviceID(DWORD lineDeviceID)
{
    for (auto& address : addresses_)
        address->setLineDeviceID(lineDeviceID);
}

TspAddress* LineCallRegistry::addressAt(DWORD addressID) const
{
    return addressID < addresses_.size() ? addresses_[addressID].get() : nullptr;
}

TspCall* LineCallRegistry::findCall(HDRVCALL hdCall) const
{
    if (hdCall == HDRVCALL{})
        return nullptr;
    for (const auto& address : addresses_) {
        if (TspCall* call = address->findCall(hdCall))
            return call;
    }
    return nullptr;
}

LONG LineCallRegistry::addCallToAddress(TspCall* call, DWORD addressID, HDRVLINE hdLine,
                                        DWORD lineDeviceID)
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
    call->setHLine(static_cast<HLINE>(valueOfHandle(hdLine)));
    call->setLineDeviceID(lineDeviceID);
    call->setAddressID(addressID);
    const HDRVCALL hdCall = call->hdCall();
    const LONG added = address->addCall(std::move(owned));
    if (added == 0 && directory_ != nullptr)
        directory_->callAdded(hdCall, lineDeviceID);
    return added;
}

LONG LineCallRegistry::removeCallFromAddress(TspCall* call)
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

void LineCallRegistry::forgetCall(TspCall* call)
{
    unregisterCallRef(call);
    removeCallFromAddress(call);
}

LONG LineCallRegistry::registerCallRef(TspCall* call)
{
    if (call == nullptr || call->hdCall() == HDRVCALL{})
        return LINEERR_OPERATIONFAILED;
    const bool inserted =
        callRefs_.emplace(static_cast<int>(call->callReference()), call->hdCall()).second;
    return inserted ? 0 : LINEERR_OPERATIONFAILED;
}

LONG LineCallRegistry::registerWaitingCall(TspCall* call)
{
    if (call == nullptr || call->hdCall() == HDRVCALL{})
        return LINEERR_OPERATIONFAILED;
    if (waitingCall_ != HDRVCALL{})
        return LINEERR_OPERATIONFAILED;  // one call waits at a time
    waitingCall_ = call->hdCall();
    unnamedCalls_.insert(call->hdCall());
    return 0;
}

LONG LineCallRegistry::unregisterCallRef(TspCall* call)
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

LONG LineCallRegistry::assignCallRef(TspCall* call, int callReference)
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

TspCall* LineCallRegistry::namedCall(int callReference) const
{
    const auto entry = callRefs_.find(callReference);
    return entry == callRefs_.end() ? nullptr : findCall(entry->second);
}

TspCall* LineCallRegistry::waitingCall() const
{
    return findCall(waitingCall_);
}

std::vector<TspCall*> LineCallRegistry::namedCalls() const
{
    std::vector<TspCall*> named;
    for (const auto& entry : callRefs_) {
        if (TspCall* call = findCall(entry.second))
            named.push_back(call);
    }
    return named;
}

void LineCallRegistry::stopWaiting(HDRVCALL hdCall)
{
    if (waitingCall_ != HDRVCALL{} && hdCall == waitingCall_)
        waitingCall_ = HDRVCALL{};
}

bool LineCallRegistry::releaseWouldEndAnotherCall(const TspCall* call) const
{
    // A call is released under the reference it last had: 0 for a call the
    // telephone has not named yet, the forgotten one for a call whose
    // creation failed. While another call holds that reference, the release
    // would end that call instead.
    if (call == nullptr)
        return false;
    // A call whose creation ended without the telephone naming it has no
    // reference of its own: whatever its release named would be another call.
    if (unnamedCalls_.count(call->hdCall()) != 0 && call->hdCall() != waitingCall_)
        return true;
    const TspCall* holder = namedCall(static_cast<int>(call->callReference()));
    return holder != nullptr && holder != call;
}

void LineCallRegistry::forgetReferences()
{
    for (const auto& address : addresses_) {
        for (TspCall* call : address->calls())
            unregisterCallRef(call);
    }
    callRefs_.clear();
    releasedRefs_.clear();
    waitingCall_ = HDRVCALL{};
}

void LineCallRegistry::clearCalls()
{
    for (const auto& address : addresses_) {
        for (TspCall* call : address->calls())
            forgetCall(call);
    }
    callRefs_.clear();
    releasedRefs_.clear();
    unnamedCalls_.clear();
    waitingCall_ = HDRVCALL{};
}
