/*
 * Collects what the provider calls back into one list and lets tests wait on that list. Both
 * callbacks take the mutex, append a record, wake the waiting tests and end in runHook, which lets
 * go of the mutex before it calls the hook. A wait tests its condition under the same mutex each
 * time it wakes, so a predicate must not call the recorder's locking methods. The free functions
 * work on a list passed to them and take no lock, which makes them usable inside a predicate.
 */
#include "tests/line/tapi_recorder.h"

#include <sstream>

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
    std::unique_lock<std::mutex> lock(self.mutex_);
    // dwParam2 points to the place where the provider expects the handle, so it is filled before
    // returning. The first accepted call gets 0x7001. A declined one gets null and uses up no
    // number, but is still listed in announced_.
    if (dwMsg == LINE_NEWCALL) {
        // TAPI answers a new call with its own handle for it.
        *reinterpret_cast<HTAPICALL*>(dwParam2) =
            self.decline_ ? HTAPICALL{} : tapiHandle(++self.newCalls_);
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
    self.runHook(lock, record);
}

void CALLBACK TapiRecorder::completion(DRV_REQUESTID dwRequestID, LONG lResult)
{
    TapiRecorder& self = instance();
    std::unique_lock<std::mutex> lock(self.mutex_);
    TapiRecord record;
    record.completion = true;
    record.requestID = dwRequestID;
    record.result = lResult;
    self.records_.push_back(record);
    self.changed_.notify_all();
    self.runHook(lock, record);
}

void TapiRecorder::runHook(std::unique_lock<std::mutex>& lock, const TapiRecord& record)
{
    // The hook is copied under the lock and called without it, so it may use the recorder, even
    // setHook, without deadlock. The caller's lock is released on return, and nothing guarded may
    // be touched after that.
    const Hook hook = hook_;
    lock.unlock();
    if (hook)
        hook(record);
}

void TapiRecorder::declineNewCalls(bool decline)
{
    std::lock_guard<std::mutex> lock(mutex_);
    decline_ = decline;
}

void TapiRecorder::setHook(Hook hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

void TapiRecorder::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = nullptr;
    records_.clear();
    announced_.clear();
    // Numbering starts over, so the first call of the next test is 0x7001 again.
    newCalls_ = 0;
    decline_ = false;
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
    // Only the records go; announced_ and the call numbering carry on. Indexes into the earlier
    // list no longer apply.
    taken.swap(records_);
    return taken;
}

std::vector<LONG> TapiRecorder::completionsOf(DRV_REQUESTID requestID) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LONG> results;
    for (const TapiRecord& r : records_) {
        // Every match is kept in order of arrival, so a request completed twice shows up as two
        // entries.
        if (r.completion && r.requestID == requestID)
            results.push_back(r.result);
    }
    return results;
}

bool TapiRecorder::waitFor(const std::function<bool(const std::vector<TapiRecord>&)>& pred,
                           std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before the first wait, so records that arrived earlier count too. On
    // timeout the outcome of a last test is returned.
    return changed_.wait_for(lock, limit, [&] { return pred(records_); });
}

bool TapiRecorder::waitForCompletion(DRV_REQUESTID requestID, LONG& result,
                                     std::chrono::milliseconds limit)
{
    bool found = false;
    waitFor(
        [&](const std::vector<TapiRecord>& records) {
            // The loop does not stop at a match, so with several completions the last one's result
            // is given. Without any, `result` keeps the caller's value.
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

HDRVCALL TapiRecorder::waitForAnnounced(std::size_t n, std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return announced_.size() >= n; });
    // The list's size decides, not the outcome of the wait. The test for 0 comes first because n -
    // 1 would wrap around.
    return n == 0 || n > announced_.size() ? HDRVCALL{} : announced_[n - 1];
}

DWORD lastStateOf(const std::vector<TapiRecord>& records, HTAPICALL htCall)
{
    DWORD state = 0;
    for (const TapiRecord& r : records) {
        // Later states overwrite earlier ones, so the whole list has to be walked.
        if (!r.completion && r.message == LINE_CALLSTATE && r.htCall == htCall)
            state = static_cast<DWORD>(r.param1);
    }
    return state;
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
            // std::hex stays in force until std::dec, so each hex value switches back. A negative
            // result prints as its bit pattern, as in COMPLETE(12,0x80000048).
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
            // Only the state is in hex; the other two parameters are decimal, as in
            // LINEDEVSTATE(0x80,0,0).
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

std::basic_string<WCHAR> wide(const wchar_t* text)
{
    std::basic_string<WCHAR> result;
    // A null pointer gives an empty string. Each wchar_t becomes exactly one WCHAR and no
    // surrogate pairs are formed, so the text must consist of characters that fit in one unit.
    for (; text != nullptr && *text != 0; ++text)
        result.push_back(static_cast<WCHAR>(*text));
    return result;
}

}  // namespace linetest
