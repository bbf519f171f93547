// LineSession: one AtPhoneLine on a FuzzLink and a ScriptConnection, opened
// by a TapiOracle, driven by a stream of the telephone's bytes and TAPI's
// requests.
//
// The stream: plain bytes are the telephone's, handed to the link through
// its ReceiveSink in one block at the next request, flush or the end. 0xFF
// starts a request: 0xFF 0xFF is the telephone's byte 0xFF, 0xFF <op> is the
// request op (modulo kOpCount) with its arguments read from the bytes that
// follow (see Op). A call argument is one byte choosing among the calls TAPI
// holds, oldest first. The session ends by closing every call and the line.
//
// Every operation can append its own encoding to a record, so that the
// seed maker writes conversations that replay exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/script_connection.h"
#include "fuzz/tapi_oracle.h"

class AtPhoneLine;
class FuzzInput;
class FuzzLink;

struct LineSetup {
    std::string lineName = "Desk";
    std::string providerInfo = "Zervalis K2i";
    std::string phoneNumber = "100";
    std::string port = "COM1";
    std::string suffix = "3";
};

class LineSession {
public:
    static constexpr std::uint8_t kEscape = 0xFF;

    enum class Op : std::uint8_t {
        Flush,             //
        MakeCall,          // digits
        Dial,              // call, digits
        Answer,            // call
        Drop,              // call
        CloseCall,         // call
        SetupTransfer,     // call
        CompleteTransfer,  // call, consultation call, mode (odd: conference)
        SwapHold,          // active call, held call
        Redirect,          // call, digits
        PrepareAdd,        // conference call
        AddToConference,   // conference call, consultation call
        Hold,              // call
        Unhold,            // call
        Accept,            // call
        BlindTransfer,     // call, digits
        CallQuery,         // call, which, dwTotalSize (2 bytes)
        LineQuery,         // which, address ID, dwTotalSize (2 bytes)
        Reopen,            // closes every call and the line, opens it again
        StatusMessages,    // line states (4 bytes), address states (4 bytes)
        CallSettings,      // call, media mode (4 bytes), app specific (4 bytes)
        AddressID,         // digits
        MakeCallParams,    // digits, dwTotalSize (2 bytes), then the structure's bytes
        Count
    };
    static constexpr std::uint8_t kOpCount = static_cast<std::uint8_t>(Op::Count);

    explicit LineSession(const LineSetup& setup = LineSetup(), std::string* record = nullptr);
    ~LineSession();
    LineSession(const LineSession&) = delete;
    LineSession& operator=(const LineSession&) = delete;

    // Runs a whole stream.
    void run(FuzzInput& input);

    // The telephone's bytes, queued for the next delivery.
    void phoneBytes(const std::string& bytes);
    // One request with its arguments encoded as the stream holds them.
    void request(Op op, const std::string& arguments = std::string());
    // Closes every call TAPI holds and checks that no request is left open.
    void closeAllCalls();

    ScriptConnection& connection() { return *connection_; }
    TapiOracle& oracle() { return oracle_; }
    // The driver handle of the n-th call TAPI holds (as a call argument picks it).
    HDRVCALL callAt(std::uint8_t choice) const;

private:
    void deliver();
    void closeFailedCalls();
    void closeCall(HTAPICALL htCall, HDRVCALL hdCall);
    void perform(Op op, FuzzInput& in);
    void performOp(Op op, FuzzInput& in);
    void makeCall(FuzzInput& in, bool withParams);
    void callQuery(FuzzInput& in);
    void lineQuery(FuzzInput& in);
    void reopen();
    bool makeCallWouldWait() const;
    DRV_REQUESTID nextRequest() { return ++lastRequest_; }
    // A TAPI handle for the call that request id creates.
    HTAPICALL createdCall(DRV_REQUESTID id);
    // What an asynchronous request returned; binds the call it created.
    void issued(DRV_REQUESTID id, LONG returned, HTAPICALL htCreated = {}, HDRVCALL hdCreated = {});

    TapiOracle oracle_;
    std::unique_ptr<AtPhoneLine> line_;
    FuzzLink* link_ = nullptr;
    ScriptConnection* connection_ = nullptr;
    HDRVLINE hdLine_{};
    bool open_ = false;
    std::string pending_;
    std::string* record_;
    DRV_REQUESTID lastRequest_ = 0;
};
