// AtPhoneLine: the line device for a Zervalis K2i system telephone.
//
// Adjusts four capability values of the generic line, names the provider,
// builds AtPhoneAddress and AtPhoneCall objects, checks dial strings, refines
// the call features for this telephone and completes TSPI_lineDrop at once.
#pragma once

#include "line/tsp_line.h"

class AtPhoneLine : public TspLine {
public:
    AtPhoneLine(TspDevice* link, ASYNC_COMPLETION completionProc);
    ~AtPhoneLine() override;

    LONG TSPI_lineDrop(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, LPCSTR lpsUserUserInfo,
                       DWORD dwSize) override;

    TspCall* createCall(int callReference) override;
    TspAddress* createAddress(const char* phoneNumber) override;
    LONG validateDialString(LPCWSTR lpszDestAddress) override;
    void refineCallFeatures(TspCall& call, const LineCallCensus& census) override;
    void noteReleasedByPhone(TspCall& call) override;
};
