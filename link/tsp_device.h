#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "port/receive_sink.h"
#include "tapi/tapi_types.h"

class PhoneEventSink;
class TspCall;
class TspConnection;

// The abstract link between a line and its telephone. The line calls the
// request operations on TAPI's threads; they never wait for the telephone.
// The connection's reader thread hands received bytes to onBytesReceived.
// Results are TAPI codes: 0 when the command was queued (the telephone's
// answer, or the failure of a command that could not be written, arrives
// later as an event), PHONEERR_OPERATIONFAILED when refused,
// PHONEERR_OPERATIONUNAVAIL when not supported, kLinkNotConnected when the
// link has no connection, kQueueFull when the link has as many commands
// queued as it takes, and (open) kPortUnavailable when the port cannot be
// opened.
//
// open and close belong to TAPI's lineOpen and lineClose; the link opens and
// closes its connection itself. close never waits: it tells the link's
// threads to end (after the command that ends the telephone's reports), and
// waitClosed waits for them, with a bound, where the caller may wait.
// Names one request to the link: the link settles it, once, through
// PhoneEventSink::onRequestOutcome. kNoToken: a command no request waits on.
using RequestToken = std::uint64_t;
inline constexpr RequestToken kNoToken = 0;

class TspDevice : public ReceiveSink {
public:
    static constexpr LONG kLinkNotConnected = -1;
    static constexpr LONG kPortUnavailable = -2;
    static constexpr LONG kQueueFull = -3;
    // A request's outcome when the telephone gave no answer within its time
    // limit.
    static constexpr LONG kNoAnswer = -4;

    TspDevice(TspConnection* connection = nullptr, PhoneEventSink* line = nullptr);
    TspDevice(const TspDevice&) = delete;
    TspDevice& operator=(const TspDevice&) = delete;
    // Destroys the connection (which stops its reader thread).
    virtual ~TspDevice();

    virtual LONG open() = 0;
    virtual LONG close() = 0;
    virtual LONG makeCall(TspCall* call, const char* digits, RequestToken token = kNoToken) = 0;
    virtual LONG dial(TspCall* call, const char* digits, RequestToken token = kNoToken) = 0;
    virtual LONG setupTransfer(TspCall* call, TspCall* consultationCall,
                               RequestToken token = kNoToken) = 0;
    virtual LONG prepareAddToConference(TspCall* conferenceCall, TspCall* consultationCall,
                                        RequestToken token = kNoToken) = 0;
    virtual LONG hold(TspCall* call, RequestToken token = kNoToken) = 0;
    virtual LONG unhold(TspCall* call, RequestToken token = kNoToken) = 0;
    virtual LONG accept(TspCall* call, RequestToken token = kNoToken) = 0;
    virtual LONG answer(TspCall* call, RequestToken token = kNoToken) = 0;
    virtual LONG redirect(TspCall* call, const char* digits, RequestToken token = kNoToken) = 0;
    virtual LONG drop(TspCall* call, RequestToken token = kNoToken) = 0;
    virtual LONG addToConference(TspCall* conferenceCall, TspCall* consultationCall,
                                 RequestToken token = kNoToken) = 0;
    virtual LONG swapHold(TspCall* activeCall, TspCall* heldCall,
                          RequestToken token = kNoToken) = 0;
    virtual LONG completeTransferAsConference(TspCall* call, TspCall* consultationCall,
                                              TspCall* conferenceCall,
                                              RequestToken token = kNoToken) = 0;
    virtual LONG completeTransfer(TspCall* call, TspCall* consultationCall,
                                  RequestToken token = kNoToken) = 0;
    // TAPI has closed a call the telephone still has: it is released, unless
    // the telephone has let go of it (or given its reference to another
    // call) by the time the command's turn comes.
    virtual LONG releaseClosedCall(TspCall* call) { return drop(call, kNoToken); }

    // The line has no call with this reference any more: TAPI closed it or
    // declined it. `released`: its release is on its way to the telephone,
    // and what the telephone still says of it until it is idle belongs to no
    // call.
    virtual void callClosed(int reference, bool released)
    {
        static_cast<void>(reference);
        static_cast<void>(released);
    }

    // Waits at most `limit` for what close began; true when the link's
    // threads have ended.
    virtual bool waitClosed(std::chrono::milliseconds limit)
    {
        static_cast<void>(limit);
        return true;
    }
    // The request just issued (its operation returned 0) gets an answer
    // within `limit`, or the link reports it with onRequestOutcome. A request
    // that creates a call (`createsCall`) may be answered late by the
    // telephone naming a new reference; the link then releases it.
    virtual void boundRequest(std::uint64_t token, std::chrono::milliseconds limit,
                              bool createsCall)
    {
        static_cast<void>(token);
        static_cast<void>(limit);
        static_cast<void>(createsCall);
    }

    // The connection is owned by the link. setConnection replaces (and destroys)
    // any previous one; call it only while the connection is closed.
    void setConnection(TspConnection* connection);
    TspConnection* connection() const { return connection_.get(); }

    // The line that receives the link's reports (not owned). Set it before the
    // connection opens; the link reports nothing while no line is set.
    void setLine(PhoneEventSink* line) { line_.store(line); }
    PhoneEventSink* line() const { return line_.load(); }

protected:
    // Destroys the connection now. A derived link calls this first in its own
    // destructor so that the reader thread has ended before the link's own
    // state goes away.
    void destroyConnection();

private:
    std::unique_ptr<TspConnection> connection_;
    std::atomic<PhoneEventSink*> line_;
};
