// TapiOracle: the telephony service's side of a line under fuzzing. It
// answers LINE_NEWCALL with a handle of its own, knows which calls TAPI holds
// and which requests are under way, and fails the run when the provider
// breaks TAPI's rules:
// - a completion for a request that did not return its ID, or a second one;
// - a call message (LINE_CALLSTATE, LINE_CALLINFO) for no call, or for a call
//   TAPI has closed or forgotten (its creating request failed);
// - a message for another line than the one opened;
// - a request still under way once every call has been closed.
// A call whose creating request fails at once is the provider's to destroy;
// one whose creating request fails at its completion TAPI closes with
// TSPI_lineCloseCall (takeCallsToClose), and until then it gets no message.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "tapi/tapi_types.h"

class TapiOracle {
public:
    TapiOracle();
    ~TapiOracle();
    TapiOracle(const TapiOracle&) = delete;
    TapiOracle& operator=(const TapiOracle&) = delete;

    // The procedures handed to the line; they report to the current oracle.
    static void CALLBACK lineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg,
                                   DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);
    static void CALLBACK completion(DRV_REQUESTID dwRequestID, LONG lResult);

    HTAPILINE htLine() const;

    // A TAPI handle for a call TAPI asks the provider to create; TAPI knows
    // the call from now on, its driver handle once the request returns.
    HTAPICALL newTapiCall();
    void bind(HTAPICALL htCall, HDRVCALL hdCall);
    // The request creates the call of this TAPI handle: when it fails, at
    // once or at its completion, TAPI forgets the call.
    void creates(DRV_REQUESTID requestID, HTAPICALL htCall);
    // What an asynchronous request returned. Returns true when it runs on.
    bool requestIssued(DRV_REQUESTID requestID, LONG returned);
    // TAPI is about to close the call whose TAPI handle this is.
    void closing(HTAPICALL htCall);
    // TAPI closed the call whose TAPI handle this is.
    void callClosed(HTAPICALL htCall);
    // The driver calls whose creation failed at completion, for TAPI to
    // close now; TAPI no longer counts them among its open calls.
    std::vector<HDRVCALL> takeCallsToClose();
    // TAPI's handle of a driver call, or none.
    HTAPICALL tapiHandleOf(HDRVCALL hdCall) const;

    // The driver calls TAPI knows of and has not closed, oldest first.
    const std::map<HTAPICALL, HDRVCALL>& openCalls() const { return open_; }

    // Every request has completed.
    void checkAllCompleted() const;

private:
    void onEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1,
                 DWORD_PTR param2);
    void onCompletion(DRV_REQUESTID requestID, LONG result);
    // The call that request creates is gone for TAPI: destroyed by the
    // provider (failed at once), or to be closed by TAPI (failed later).
    void forgetCreated(DRV_REQUESTID requestID, bool tapiCloses);

    std::uintptr_t nextCall_ = 0x10000;
    std::map<HTAPICALL, HDRVCALL> open_;
    std::set<HTAPICALL> closed_;
    std::set<DRV_REQUESTID> pending_;
    std::set<DRV_REQUESTID> completed_;
    std::map<DRV_REQUESTID, HTAPICALL> creating_;
    std::set<HTAPICALL> failedCreations_;  // failed before their driver handle was known
    std::vector<HDRVCALL> toClose_;
    HTAPICALL closing_{};
};
