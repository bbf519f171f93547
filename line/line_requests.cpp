#include "line/line_requests.h"

#include "line/line_outbox.h"

LineRequests::LineRequests(ASYNC_COMPLETION completionProc)
    : completionProc_(completionProc)
{
}

std::uint64_t LineRequests::add(DRV_REQUESTID requestID, const char* function, const Calls& calls,
                                HDRVCALL created)
{
    records_.push_back(Record{requestID, calls, ++nextToken_, function, created});
    return records_.back().token;
}

const LineRequests::Record* LineRequests::byToken(std::uint64_t token) const
{
    for (const Record& record : records_) {
        if (record.token == token)
            return &record;
    }
    return nullptr;
}

bool LineRequests::withdraw(DRV_REQUESTID requestID, Record& taken)
{
    for (auto record = records_.begin(); record != records_.end(); ++record) {
        if (record->requestID != requestID)
            continue;
        taken = *record;
        records_.erase(record);
        return true;
    }
    return false;
}

std::vector<DRV_REQUESTID> LineRequests::naming(HDRVCALL hdCall) const
{
    std::vector<DRV_REQUESTID> found;
    for (const Record& record : records_) {
        for (const HDRVCALL named : record.calls) {
            if (named == hdCall) {
                found.push_back(record.requestID);
                break;
            }
        }
    }
    return found;
}

bool LineRequests::oldest(DRV_REQUESTID& requestID) const
{
    if (records_.empty())
        return false;
    requestID = records_.front().requestID;
    return true;
}

void LineRequests::complete(LineOutbox& out, DRV_REQUESTID requestID, LONG result) const
{
    out.completion(completionProc_, requestID, result);
}
