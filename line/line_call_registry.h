// LineCallRegistry: the line's addresses and the calls on them, and which
// call stands for which call of the telephone.
//
// The addresses own the calls. The telephone names its calls by a call
// reference; a call a request created waits, apart, until the telephone
// names it (the telephone numbers its calls from 0, so "reference 0" is a
// real call). References of calls TAPI closed while the line released them
// on the telephone are remembered until the telephone reports them idle.
// The provider's CallDirectory hears of every call placed and removed.
//
// Threads and lock: TAPI's threads and the link's parser and writer threads
// call it, always under the line lock; it has no lock of its own. It calls
// only the addresses and calls it owns and the CallDirectory (which takes
// only its own lock).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "tapi/tapi_types.h"

class CallDirectory;
class TspAddress;
class TspCall;

class LineCallRegistry {
public:
    using Addresses = std::vector<std::unique_ptr<TspAddress>>;

    LineCallRegistry();
    // Tells the directory of the calls that go with it.
    ~LineCallRegistry();
    LineCallRegistry(const LineCallRegistry&) = delete;
    LineCallRegistry& operator=(const LineCallRegistry&) = delete;

    // Told of every call placed and removed (not owned; may be null).
    void setDirectory(CallDirectory* directory) { directory_ = directory; }
    // Appends an address, whose address ID is its position; LINEERR_NOMEM
    // when the list is full.
    LONG addAddress(std::unique_ptr<TspAddress> address, DWORD lineDeviceID);
    void setLineDeviceID(DWORD lineDeviceID);
    const Addresses& addresses() const { return addresses_; }
    TspAddress* addressAt(DWORD addressID) const;

    TspCall* findCall(HDRVCALL hdCall) const;
    // Places the call on an address (owned from here on, or destroyed when it
    // cannot be placed). hLine and the device ID go into the call.
    LONG addCallToAddress(TspCall* call, DWORD addressID, HDRVLINE hdLine, DWORD lineDeviceID);
    // Takes the call off its address, which destroys it.
    LONG removeCallFromAddress(TspCall* call);
    // Forgets the call's reference and destroys it.
    void forgetCall(TspCall* call);

    LONG registerCallRef(TspCall* call);
    // The call a request created waits to be named (one at a time).
    LONG registerWaitingCall(TspCall* call);
    LONG unregisterCallRef(TspCall* call);
    LONG assignCallRef(TspCall* call, int callReference);
    TspCall* namedCall(int callReference) const;
    TspCall* waitingCall() const;
    // The calls the telephone has named, in ascending order of reference.
    std::vector<TspCall*> namedCalls() const;
    // The call that waited to be named waits no more (its request failed).
    void stopWaiting(HDRVCALL hdCall);
    // Whether releasing the call on the telephone would end another call:
    // another call holds the reference it would be released under (the call
    // still waits to be named, or its creation failed and the reference went
    // to a newer call).
    bool releaseWouldEndAnotherCall(const TspCall* call) const;

    // The line released a call TAPI closed under this reference: what the
    // telephone still says of it belongs to no call.
    void markReleased(int callReference) { releasedRefs_.insert(callReference); }
    bool isReleased(int callReference) const { return releasedRefs_.count(callReference) != 0; }
    void endReleased(int callReference) { releasedRefs_.erase(callReference); }

    // The calls keep their objects, but no call has a reference any more
    // (the telephone is gone).
    void forgetReferences();
    // Every call is destroyed and every reference forgotten (the line's last
    // open has been closed).
    void clearCalls();

private:
    CallDirectory* directory_ = nullptr;
    Addresses addresses_;
    // Calls the telephone has named, by its call reference.
    std::map<int, HDRVCALL> callRefs_;
    // The call a request created that still waits for the telephone to name
    // it (0 = none).
    HDRVCALL waitingCall_ = 0;
    // References of calls TAPI closed while the telephone still had them and
    // the line sent their release: until the telephone reports them idle (or
    // offers a new call under one), what it still says of them belongs to no
    // call, and must not show up as a new call.
    std::set<int> releasedRefs_;
    // Calls a request created that the telephone has not named (yet): once
    // their request has ended they have no reference to be released under.
    std::set<HDRVCALL> unnamedCalls_;
};
