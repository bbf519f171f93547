// A recording stand-in for the telephony service: the LINEEVENT and
// ASYNC_COMPLETION callbacks the provider calls, with bounded waits for what
// a test expects.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tapi/tapi_types.h"

namespace linetest {

// One call the provider made into the telephony service.
struct TapiRecord {
    bool completion = false;
    HTAPILINE htLine{};
    HTAPICALL htCall{};
    DWORD message = 0;
    DWORD_PTR param1 = 0, param2 = 0, param3 = 0;
    DRV_REQUESTID requestID = 0;
    LONG result = 0;
};

// The telephony service's side. The callbacks are plain functions, so the
// recorder is one object for the whole test program; every test resets it.
class TapiRecorder {
public:
    static TapiRecorder& instance();

    static void CALLBACK lineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg,
                                   DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);
    static void CALLBACK completion(DRV_REQUESTID dwRequestID, LONG lResult);

    // Runs for every message and completion, on the provider's thread, after
    // it has been recorded, as the telephony service's own work would.
    using Hook = std::function<void(const TapiRecord&)>;
    void setHook(Hook hook);

    void reset();
    // LINE_NEWCALL is answered with a NULL handle: TAPI declines the call.
    void declineNewCalls(bool decline);
    std::vector<TapiRecord> records() const;
    std::vector<TapiRecord> take();  // the records so far, then forgets them

    // The request's completions so far.
    std::vector<LONG> completionsOf(DRV_REQUESTID requestID) const;
    // Waits (bounded) until the request has completed; its result, or none.
    bool waitForCompletion(DRV_REQUESTID requestID, LONG& result,
                           std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits (bounded) until pred holds for the records.
    bool waitFor(const std::function<bool(const std::vector<TapiRecord>&)>& pred,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The hdCall of the n-th LINE_NEWCALL (from 1) since the last reset.
    HDRVCALL announcedCall(std::size_t n) const;
    std::size_t announcedCount() const;
    // Waits (bounded) until n calls have been announced; the n-th, or none.
    HDRVCALL waitForAnnounced(std::size_t n,
                              std::chrono::milliseconds limit = std::chrono::seconds(10));

    // The TAPI handle handed out for the n-th LINE_NEWCALL (from 1).
    static HTAPICALL tapiHandle(std::uintptr_t n)
    {
        return reinterpret_cast<HTAPICALL>(0x7000 + n);
    }

private:
    void runHook(std::unique_lock<std::mutex>& lock, const TapiRecord& record);

    mutable std::mutex mutex_;
    Hook hook_;
    std::condition_variable changed_;
    std::vector<TapiRecord> records_;
    std::vector<HDRVCALL> announced_;
    std::uintptr_t newCalls_ = 0;
    bool decline_ = false;
};

// The state of the last LINE_CALLSTATE for htCall; 0 when there is none.
DWORD lastStateOf(const std::vector<TapiRecord>& records, HTAPICALL htCall);
// Records of one message kind.
std::vector<TapiRecord> messagesOf(const std::vector<TapiRecord>& records, DWORD message);
// "LINEDEVSTATE(2,1,1) NEWCALL CALLSTATE(0x2) ..." for readable expectations.
std::string describe(const std::vector<TapiRecord>& records);

// UTF-16 text of the build's WCHAR type from a wide literal.
std::basic_string<WCHAR> wide(const wchar_t* text);

}  // namespace linetest
