// Test support for the line device: a scripted link and connection, and a
// line built and opened on them with the recording telephony service.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "call/tsp_call.h"
#include "line/at_phone_line.h"
#include "call/phone_message.h"
#include "port/tsp_connection.h"
#include "link/tsp_device.h"
#include "tapi/tapi_types.h"
#include "tests/line/tapi_recorder.h"

namespace linetest {

class FakeConnection : public TspConnection {
public:
    std::uint32_t open() override;
    std::int32_t close() override;
    std::uint32_t write(const char* bytes, std::uint32_t count) override;
    const char* settings() override { return port.c_str(); }

    std::uint32_t openResult = 1;
    int opens = 0;
    int closes = 0;
    std::string port = "COM1";
};

// A link whose every operation is recorded and answers with a set result.
class FakeLink : public TspDevice {
public:
    FakeLink();

    LONG open() override;
    LONG close() override;
    LONG makeCall(TspCall* call, const char* digits, RequestToken token = kNoToken) override;
    LONG dial(TspCall* call, const char* digits, RequestToken token = kNoToken) override;
    LONG setupTransfer(TspCall* call, TspCall* consultationCall,
                       RequestToken token = kNoToken) override;
    LONG prepareAddToConference(TspCall* conferenceCall, TspCall* consultationCall,
                                RequestToken token = kNoToken) override;
    LONG hold(TspCall* call, RequestToken token = kNoToken) override;
    LONG unhold(TspCall* call, RequestToken token = kNoToken) override;
    LONG accept(TspCall* call, RequestToken token = kNoToken) override;
    LONG answer(TspCall* call, RequestToken token = kNoToken) override;
    LONG redirect(TspCall* call, const char* digits, RequestToken token = kNoToken) override;
    LONG drop(TspCall* call, RequestToken token = kNoToken) override;
    LONG addToConference(TspCall* conferenceCall, TspCall* consultationCall,
                         RequestToken token = kNoToken) override;
    LONG swapHold(TspCall* activeCall, TspCall* heldCall, RequestToken token = kNoToken) override;
    LONG completeTransferAsConference(TspCall* call, TspCall* consultationCall,
                                      TspCall* conferenceCall,
                                      RequestToken token = kNoToken) override;
    LONG completeTransfer(TspCall* call, TspCall* consultationCall,
                          RequestToken token = kNoToken) override;
    void onBytesReceived(char*, std::uint32_t) override {}

    FakeConnection& fakeConnection() { return *connection_; }

    // The token of the last request of this operation (kNoToken: none).
    RequestToken tokenOf(const std::string& operation) const;
    // What the link was asked, e.g. "makeCall 123" or "drop".
    std::vector<std::string> operations() const;
    // The result of an operation by name; 0 unless set.
    void setResult(const std::string& operation, LONG result);
    // Runs while the named operation is in progress (without the line lock),
    // as the telephone's answer on the link's parser thread would.
    void onOperation(const std::string& operation, std::function<void()> action);
    // The version text the link delivers to its line while it opens.
    std::string versionAtOpen;

private:
    LONG record(const std::string& operation, const std::string& detail = "",
                RequestToken token = kNoToken);

    FakeConnection* connection_;
    mutable std::mutex mutex_;
    std::vector<std::string> operations_;
    std::map<std::string, LONG> results_;
    std::map<std::string, RequestToken> tokens_;
    std::map<std::string, std::function<void()>> actions_;
};

// A PhoneMessage as the parser hands it over.
PhoneMessage event(int reference, PhoneEventKind kind, const char* callerID = nullptr,
                   const char* callerIDName = nullptr);

// An AtPhoneLine on a FakeLink, device ID 0, address "100", opened with the
// recorder's event procedure.
class OpenLine {
public:
    explicit OpenLine(const std::string& versionAtOpen = "");

    AtPhoneLine& line() { return *line_; }
    FakeLink& link() { return *link_; }
    HDRVLINE hdLine() const { return hdLine_; }

    // The event as the link reports it: an answer to a request is followed
    // by the request's outcome, for the last request of the operation the
    // answer belongs to.
    void send(const PhoneMessage& message);
    void send(int reference, PhoneEventKind kind) { send(event(reference, kind)); }

    // The hdCall that the n-th LINE_NEWCALL (from 1) announced.
    HDRVCALL announcedCall(std::size_t n) const;

    DWORD callState(HDRVCALL hdCall);
    DWORD callID(HDRVCALL hdCall);
    DWORD callFeatures(HDRVCALL hdCall);
    LINECALLINFO callInfo(HDRVCALL hdCall);

    // Makes a call through TSPI_lineMakeCall; returns its hdCall.
    HDRVCALL makeCall(DRV_REQUESTID requestID, const wchar_t* destination = L"123",
                      HTAPICALL htCall = reinterpret_cast<HTAPICALL>(0x5001));
    // An incoming call with reference r, answered: OFFERING then CONNECTED.
    HDRVCALL connectedIncomingCall(int reference);
    // A call held for transfer (reference 0) and a connected consultation
    // call (reference 1).
    std::pair<HDRVCALL, HDRVCALL> heldAndConsultation();

private:
    std::unique_ptr<AtPhoneLine> line_;
    FakeLink* link_;
    HDRVLINE hdLine_{};
};

}  // namespace linetest
