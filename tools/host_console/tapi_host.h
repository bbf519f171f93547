// TapiHost plays the Windows telephony service for one provider library:
// version negotiation, device enumeration, initialisation with a device ID
// base, LINEEVENT and ASYNC_COMPLETION callbacks that answer LINE_NEWCALL
// with a handle of the host's own, and every request a TAPI application can
// make of a line. Each message and completion is turned into a HostEvent
// and added to the event log.
//
// The provider calls LINEEVENT and ASYNC_COMPLETION on its link threads (the
// parser and the writer of each open line).
// The callbacks only record what arrived (and, for LINE_NEWCALL, hand out
// the host's call handle, which the provider reads as soon as the callback
// returns); a dispatcher thread of the host decodes the records, asks the
// provider for the call information that a LINE_CALLINFO announces, and adds
// the events to the log. So the provider is never re-entered from its own
// link threads, as with the real telephony service.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tapi/tapi_types.h"
#include "tools/host_console/event_log.h"
#include "tools/host_console/provider_library.h"

class TapiHost {
public:
    struct Line {
        DWORD index = 0;
        DWORD deviceID = 0;
        HDRVLINE hdLine = nullptr;
        bool open = false;
        // The provider withdrew the line (LINE_REMOVE): the console forgets it.
        bool removed = false;
        // What the last LINE_LINEDEVSTATE said of the service: "in", "out",
        // or "" when none said so yet.
        std::string service;
    };
    struct Call {
        int id = 0;
        DWORD lineIndex = 0;
        HDRVCALL hdCall = nullptr;
        DWORD state = 0;
        bool closed = false;
    };

    TapiHost(const ProviderExports& exports, EventLog& log);
    TapiHost(const TapiHost&) = delete;
    TapiHost& operator=(const TapiHost&) = delete;
    ~TapiHost();

    // Start-up as the telephony service does it: negotiation, enumeration,
    // TSPI_providerInit with the given device ID base. Adds a PROVIDER event.
    LONG start(DWORD deviceIDBase);
    LONG shutdown();

    // What a failed completion means, in the console's terms: its text goes
    // into the COMPLETION event as error=. Set before start().
    using CompletionExplainer = std::string (*)(LONG result);
    void setCompletionExplainer(CompletionExplainer explain) { explainCompletion_ = explain; }

    DWORD lineCount() const;
    DWORD deviceIDBase() const;
    bool anyLineOpen() const;
    bool lineOpen(DWORD index) const;
    // The capabilities of a line (name, provider info, address, modes).
    bool describeLine(DWORD index, HostEvent& out);

    // What openLine returns for a line that is open already: nothing is
    // asked of the provider, nothing changes.
    static constexpr LONG kAlreadyOpen = 1 << 30;
    // LINEERR_INVALLINEHANDLE for a line that is not open (the provider is
    // not asked); closing a line ends the console's calls on it.
    LONG openLine(DWORD index);
    LONG closeLine(DWORD index);

    // Asynchronous requests return the request ID (> 0) or an error code.
    // Requests that create a call give the host's number for it in newCall.
    LONG makeCall(DWORD lineIndex, const std::string& destination, int& newCall);
    LONG dial(int call, const std::string& digits);
    LONG answer(int call);
    LONG accept(int call);
    LONG drop(int call);
    LONG redirect(int call, const std::string& destination);
    LONG hold(int call);
    LONG unhold(int call);
    LONG swapHold(int activeCall, int heldCall);
    LONG setupTransfer(int call, int& consultCall);
    LONG completeTransfer(int call, int consultCall, bool asConference, int& conferenceCall);
    LONG addToConference(int conferenceCall, int consultCall);
    LONG prepareAddToConference(int conferenceCall, int& consultCall);
    LONG closeCall(int call);

    // LINECALLINFO / LINECALLSTATUS of a call, decoded.
    LONG callInfo(int call, HostEvent& out);
    LONG callStatus(int call, HostEvent& out);

    std::vector<Call> calls() const;

    // An asynchronous request the provider has not completed yet.
    struct Pending {
        DRV_REQUESTID id = 0;
        std::string function;
        int call = 0;
        DWORD lineIndex = 0;
    };
    std::vector<Pending> pendingRequests() const;

    // A line's state as the console knows it and as the provider says it
    // (TSPI_lineGetLineDevStatus when it is open): STATUS event with open,
    // service and, when asked, numcalls.
    bool lineStatus(DWORD index, HostEvent& out);

private:
    struct Record {
        bool completion = false;
        DWORD message = 0;
        Line* line = nullptr;
        Call* call = nullptr;
        DWORD_PTR param1 = 0, param2 = 0, param3 = 0;
        DRV_REQUESTID requestID = 0;
        LONG result = 0;
        HostEvent::Clock::time_point at;
        std::uint64_t place = 0;  // its place in the log, kept by the callback
    };
    struct Request {
        std::string function;
        int call = 0;
    };

    static void CALLBACK lineEventProc(HTAPILINE htLine, HTAPICALL htCall, DWORD message,
                                       DWORD_PTR param1, DWORD_PTR param2, DWORD_PTR param3);
    static void CALLBACK completionProc(DRV_REQUESTID requestID, LONG result);

    void onLineEvent(Line* line, Call* call, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                     DWORD_PTR p3);
    void onCompletion(DRV_REQUESTID requestID, LONG result);
    void dispatchLoop();
    HostEvent decode(const Record& record);
    // TAPI's part in LINE_CREATE and LINE_REMOVE, on the dispatcher thread.
    void lineCreated(DWORD_PTR temporaryID, HostEvent& event);
    void lineRemoved(DWORD deviceID, HostEvent& event);

    // Asks the provider for a call's LINECALLINFO or LINECALLSTATUS into
    // buffer; out gets the message name, the call and, on failure, the result.
    // tracedAs: the function name to record the query under; null for the
    // host's own queries (the call information a LINE_CALLINFO announces).
    template <typename Structure>
    LONG queryCall(int call, const char* message, HostEvent& out,
                   std::vector<unsigned char>& buffer, LONG(TSPIAPI* query)(HDRVCALL, Structure*),
                   const char* tracedAs);
    LONG readCallInfo(int call, HostEvent& out, const char* tracedAs);

    // Calls a TSPI function for a console command, recorded as a REQUEST
    // event before the call (function, its arguments, the request ID of an
    // asynchronous request) and a RETURN event with what it returned.
    template <typename Invoke>
    LONG traced(const char* function, const std::string& args, DRV_REQUESTID id, Invoke invoke);
    template <typename Invoke>
    LONG requestOnCall(int call, const char* function, const std::string& extra, Invoke invoke);
    template <typename Invoke>
    LONG requestOnTwoCalls(int first, int second, const char* function, int requestCall,
                           Invoke invoke);
    template <typename Invoke>
    LONG requestWithNewCall(DWORD lineIndex, const char* function, const std::string& args,
                            int& newCallNumber, Invoke invoke);

    Call* newCall(DWORD lineIndex);
    // A call whose request was refused: it never existed.
    void discardCall(Call* call);
    Call* findCall(int id) const;
    Line* findLine(DWORD index) const;
    DRV_REQUESTID nextRequest(const std::string& function, int call);
    LONG requestResult(DRV_REQUESTID id, LONG result);
    int callNumber(HTAPICALL htCall) const;

    ProviderExports exports_;
    EventLog& log_;
    CompletionExplainer explainCompletion_ = nullptr;

    mutable std::mutex mutex_;  // lines, calls, requests
    std::vector<std::unique_ptr<Line>> lines_;
    std::map<int, std::unique_ptr<Call>> calls_;
    std::vector<std::unique_ptr<Call>> discarded_;
    std::map<DRV_REQUESTID, Request> requests_;
    int nextCallId_ = 1;
    DRV_REQUESTID nextRequestId_ = 1;
    DWORD deviceIDBase_ = 0;
    // The device ID the next line the provider announces gets.
    DWORD nextDeviceID_ = 0;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::deque<Record> queue_;
    bool stopping_ = false;
    std::thread dispatcher_;
};
