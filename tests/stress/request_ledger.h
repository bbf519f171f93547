// RequestLedger: what each asynchronous TSPI request returned, so that a test
// can check every request against its completions: a request the export
// accepted (it returned the request ID) completes exactly once, a refused one
// never. Thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "tapi/tapi_types.h"

namespace stress {

class ServiceRecorder;

class RequestLedger {
public:
    // Records the export's result for the request and returns it.
    LONG note(DRV_REQUESTID requestID, LONG result);

    // Every request whose completions do not match its result, and every
    // completion of a request never issued, one per line; "" when all match.
    std::string mismatches(const ServiceRecorder& recorder) const;
    // Accepted requests, and those among them that completed with 0.
    std::size_t accepted() const;
    std::size_t succeeded(const ServiceRecorder& recorder) const;

private:
    mutable std::mutex mutex_;
    std::map<DRV_REQUESTID, LONG> results_;
};

}  // namespace stress
