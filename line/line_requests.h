// LineRequests: the line's requests that wait for the telephone.
//
// Every accepted asynchronous request is recorded with the calls it names,
// the call it created (if any) and a token that names it to the link (TAPI
// may give a later request the same request ID; a token is never reused).
// A record leaves exactly once: through its outcome from the link, because
// one of its calls was closed, the line closed or the telephone was lost.
// Whoever takes it out completes it; a record already taken out is gone, so
// a second attempt finds nothing and completes nothing.
//
// Threads and lock: TAPI's threads (requests, closes) and the link's parser
// and writer threads (outcomes, loss) call it, always under the line lock;
// it has no lock of its own and never calls out.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tapi/tapi_types.h"

class LineOutbox;

class LineRequests {
public:
    static constexpr std::size_t kMaxCalls = 3;
    // Every request that waits for the telephone has an answer within this,
    // or fails.
    static constexpr std::chrono::milliseconds kAnswerLimit{10000};

    // The calls a request names; unused places are 0.
    using Calls = std::array<HDRVCALL, kMaxCalls>;
    struct Record {
        DRV_REQUESTID requestID{};
        Calls calls{};
        std::uint64_t token = 0;    // never 0
        const char* function = "";  // the TSPI function, for diagnostics
        HDRVCALL created{};         // the call the request created
    };

    // The completion callback completes what is taken out.
    explicit LineRequests(ASYNC_COMPLETION completionProc);

    // Records a request; returns its token.
    std::uint64_t add(DRV_REQUESTID requestID, const char* function, const Calls& calls,
                      HDRVCALL created);
    // The record with this token, still outstanding; null when it has left.
    const Record* byToken(std::uint64_t token) const;
    // Takes the oldest record with this request ID out; false when there is
    // none (it has left already).
    bool withdraw(DRV_REQUESTID requestID, Record& taken);
    // The request IDs of the records that name this call.
    std::vector<DRV_REQUESTID> naming(HDRVCALL hdCall) const;
    // The request ID of the oldest record; false when none is outstanding.
    bool oldest(DRV_REQUESTID& requestID) const;
    bool empty() const { return records_.empty(); }
    void clear() { records_.clear(); }

    // Queues TAPI's completion of a request.
    void complete(LineOutbox& out, DRV_REQUESTID requestID, LONG result) const;

    // The time limit of the requests issued from now on.
    void setAnswerLimit(std::chrono::milliseconds limit) { answerLimit_ = limit; }
    std::chrono::milliseconds answerLimit() const { return answerLimit_; }

private:
    ASYNC_COMPLETION completionProc_;
    std::vector<Record> records_;
    std::uint64_t nextToken_ = 0;
    std::chrono::milliseconds answerLimit_ = kAnswerLimit;
};
