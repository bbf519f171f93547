/*
 * Plays the telephony service's part towards a provider: it calls the provider's exported
 * functions, receives its callbacks and logs both. A request is recorded under an ID before the
 * provider is called, and its completion finds that record again. Callbacks arrive on the
 * provider's threads, where they are stamped and queued; one dispatcher thread decodes them into
 * log entries. The addresses of Line and Call objects serve as the handles given to the provider,
 * so calls are marked closed rather than freed. mutex_ guards lines, calls and requests,
 * queueMutex_ the queue, and neither is held while the provider is called.
 */
#include "tools/host_console/tapi_host.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "tools/host_console/tapi_names.h"
#include "tools/host_console/wide_text.h"

namespace {

// The line states the console shows as LINE_LINEDEVSTATE.
constexpr DWORD kWatchedLineStates = LINEDEVSTATE_RINGING | LINEDEVSTATE_NUMCALLS |
                                     LINEDEVSTATE_CONNECTED | LINEDEVSTATE_DISCONNECTED |
                                     LINEDEVSTATE_INSERVICE | LINEDEVSTATE_OUTOFSERVICE |
                                     LINEDEVSTATE_CAPSCHANGE;

// The telephony service calls its callbacks without context; one host per
// process receives them.
std::atomic<TapiHost*> g_host{nullptr};

constexpr DWORD kPermanentProviderID = 1;
// One fixed size serves each query, with no second try using a larger buffer. A structure that did
// not fit shows in the CALLINFO event as a "needed" value above 4096.
constexpr DWORD kQueryBufferSize = 4096;

// Brings DWORD and pointer-sized values to one signed type for the log. A DWORD keeps its value,
// so 0xFFFFFFFF stays 4294967295, but a 64-bit parameter with all bits set comes out as -1.
long long number(unsigned long long value)
{
    return static_cast<long long>(value);
}

std::string callArg(int call)
{
    return "call " + std::to_string(call);
}

// A buffer for a variable-size TAPI structure with dwTotalSize set.
std::vector<unsigned char> queryBuffer()
{
    // The buffer starts as zeros, so a size or offset the provider leaves alone reads as 0.
    // dwTotalSize is the first DWORD of these TAPI structures, which is why the size can be copied
    // to the very start without knowing the type.
    std::vector<unsigned char> buffer(kQueryBufferSize, 0);
    const DWORD total = kQueryBufferSize;
    std::memcpy(buffer.data(), &total, sizeof total);
    return buffer;
}

// The bytes of a query buffer the provider says it filled, never more than
// the buffer holds.
DWORD usedBytes(DWORD dwUsedSize)
{
    // A claim of 5000 bytes counts as 4096, one of 300 as 300.
    return dwUsedSize < kQueryBufferSize ? dwUsedSize : kQueryBufferSize;
}

// Copies the fixed fields out instead of casting the byte buffer to T. The texts behind the fixed
// part stay in the buffer, and their offsets count from its start, so callers keep the buffer and
// use both.
template <typename T>
T fixedPart(const std::vector<unsigned char>& buffer)
{
    T value;
    std::memcpy(&value, buffer.data(), sizeof value);
    return value;
}

}  // namespace

TapiHost::TapiHost(const ProviderExports& exports, EventLog& log)
    : exports_(exports),
      log_(log)
{
    // The host is published before the thread starts and before start() can call the provider, so
    // the first callback already finds it. A second host constructed in the process would take
    // over the callbacks of the first.
    g_host.store(this);
    dispatcher_ = std::thread([this] { dispatchLoop(); });
}

TapiHost::~TapiHost()
{
    {
        // The flag is set under queueMutex_ because the dispatcher tests it under that mutex: set
        // without it, the change could fall between the test and the sleep, and the notification
        // would be lost. join() then waits until the queue has been emptied. The provider is not
        // shut down here; only shutdown() does that.
        std::lock_guard<std::mutex> guard(queueMutex_);
        stopping_ = true;
    }
    queueChanged_.notify_all();
    dispatcher_.join();
    g_host.store(nullptr);
}

// ---- start-up --------------------------------------------------------------

LONG TapiHost::start(DWORD deviceIDBase)
{
    // Start-up runs in a fixed order: the negotiated version goes into providerInit, and so do the
    // line and phone counts from the enumeration. Each step is logged with its result, and a
    // failed negotiation or enumeration ends the start there. The range offered is TAPI 1.4 to
    // 3.0, with the major version in the high word and the minor in the low word.
    DWORD version = 0;
    LONG result =
        exports_.lineNegotiateTSPIVersion(INITIALIZE_NEGOTIATION, 0x00010004, 0x00030000, &version);
    HostEvent event;
    event.message = "PROVIDER";
    event.set("step", "negotiate").set("result", tapi_names::resultName(result));
    // On failure the event goes out without a version, since none was agreed.
    if (result != 0) {
        log_.add(event);
        return result;
    }
    char hexVersion[16];
    std::snprintf(hexVersion, sizeof hexVersion, "0x%08X", static_cast<unsigned>(version));
    event.set("version", hexVersion);
    log_.add(event);

    DWORD numLines = 0;
    DWORD numPhones = 0;
    // The provider's handle as TAPI gives it: any value it hands back in
    // LINE_CREATE; the line-create callback is the same LINEEVENT as the lines'.
    result = exports_.providerEnumDevices(kPermanentProviderID, &numLines, &numPhones,
                                          reinterpret_cast<HPROVIDER>(this),
                                          &TapiHost::lineEventProc, nullptr);
    event = HostEvent();
    event.message = "PROVIDER";
    event.set("step", "enumerate")
        .set("result", tapi_names::resultName(result))
        .setNumber("lines", number(numLines))
        .setNumber("phones", number(numPhones));
    log_.add(event);
    if (result != 0) {
        return result;
    }

    DWORD options = 0;
    result = exports_.providerInit(version, kPermanentProviderID, deviceIDBase, 0, numLines,
                                   numPhones, &TapiHost::completionProc, &options);
    event = HostEvent();
    event.message = "PROVIDER";
    event.set("step", "init")
        .set("result", tapi_names::resultName(result))
        .setNumber("base", number(deviceIDBase));
    log_.add(event);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        deviceIDBase_ = deviceIDBase;
        lines_.clear();
        // Device IDs run on from the base: base 5 with 3 lines gives 5, 6 and 7, and nextDeviceID_
        // becomes 8 for the first line created later. Each Line is allocated on its own because
        // its address becomes the HTAPILINE handle, which must not change when lines_ grows.
        for (DWORD i = 0; i < numLines; ++i) {
            auto line = std::make_unique<Line>();
            line->index = i;
            line->deviceID = deviceIDBase + i;
            lines_.push_back(std::move(line));
        }
        nextDeviceID_ = deviceIDBase + numLines;
    }
    return result;
}

LONG TapiHost::shutdown()
{
    return exports_.providerShutdown(kTspiVersion, kPermanentProviderID);
}

DWORD TapiHost::lineCount() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<DWORD>(lines_.size());
}

DWORD TapiHost::deviceIDBase() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return deviceIDBase_;
}

bool TapiHost::anyLineOpen() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    for (const auto& line : lines_) {
        if (line->open) {
            return true;
        }
    }
    return false;
}

// Takes mutex_ itself, as findLine() and findCall() do. The mutex is not recursive, so none of
// them may be called with it held. An index past the end counts as not open.
bool TapiHost::lineOpen(DWORD index) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return index < lines_.size() && lines_[index]->open;
}

// Returns false only when there is no such line or it has been removed. If the provider refuses
// the capabilities, the result is still true and the event carries the error name instead of the
// details. Anything the caller had in out is replaced.
bool TapiHost::describeLine(DWORD index, HostEvent& out)
{
    Line* line = findLine(index);
    if (line == nullptr) {
        return false;
    }
    out = HostEvent();
    out.message = "LINE";
    out.setNumber("line", number(index)).setNumber("device", number(line->deviceID));
    auto caps = queryBuffer();
    const std::string args = "line " + std::to_string(index);
    LONG result = traced("lineGetDevCaps", args, 0, [&] {
        return exports_.lineGetDevCaps(line->deviceID, kTspiVersion, 0,
                                       reinterpret_cast<LPLINEDEVCAPS>(caps.data()));
    });
    if (result != 0) {
        out.set("result", tapi_names::resultName(result));
        return true;
    }
    // Copies the fixed fields first, because their offsets tell where the texts lie in caps. The
    // used size goes along with each offset so that structText knows how much of the buffer was
    // filled.
    const auto dev = fixedPart<LINEDEVCAPS>(caps);
    const DWORD used = usedBytes(dev.dwUsedSize);
    out.set("name", structText(caps.data(), used, dev.dwLineNameSize, dev.dwLineNameOffset));
    out.set("provider",
            structText(caps.data(), used, dev.dwProviderInfoSize, dev.dwProviderInfoOffset));
    out.setNumber("addresses", number(dev.dwNumAddresses));
    out.set("media", tapi_names::flagNames("LINEMEDIAMODE_", dev.dwMediaModes));
    out.set("answer", tapi_names::flagNames("LINEANSWERMODE_", dev.dwAnswerMode));
    out.set("linestates", tapi_names::flagNames("LINEDEVSTATE_", dev.dwLineStates));
    out.setFlag("open", lineOpen(index));

    auto addressCaps = queryBuffer();
    // Only address 0 of the line is asked about. If this query fails, the address fields are left
    // out and the line's own details still stand; the failure shows in the traced RETURN entry.
    result = traced("lineGetAddressCaps", args + ", address 0", 0, [&] {
        return exports_.lineGetAddressCaps(line->deviceID, 0, kTspiVersion, 0,
                                           reinterpret_cast<LPLINEADDRESSCAPS>(addressCaps.data()));
    });
    if (result == 0) {
        const auto address = fixedPart<LINEADDRESSCAPS>(addressCaps);
        const DWORD addressUsed = usedBytes(address.dwUsedSize);
        out.set("address", structText(addressCaps.data(), addressUsed, address.dwAddressSize,
                                      address.dwAddressOffset));
        out.set("callfeatures", tapi_names::flagNames("LINECALLFEATURE_", address.dwCallFeatures));
    }
    return true;
}

// ---- requests ----------------------------------------------------------------

template <typename Invoke>
LONG TapiHost::traced(const char* function, const std::string& args, DRV_REQUESTID id,
                      Invoke invoke)
{
    // The request is logged before the call is made, so it stands ahead of the RETURN entry and of
    // callbacks the provider makes from inside the call. An id of 0 marks a synchronous function,
    // and no request number is shown for it.
    HostEvent request;
    request.message = "REQUEST";
    request.set("function", function).set("args", args);
    if (id != 0) {
        request.setNumber("request", number(id));
    }
    log_.add(request);
    const LONG result = invoke();
    HostEvent answer;
    answer.message = "RETURN";
    answer.set("function", function);
    // An asynchronous TSPI function accepts a request by returning its request ID. With id 7, a
    // return of 7 is logged as request 7, while any other value is logged by its result name.
    if (id != 0 && result == static_cast<LONG>(id)) {
        answer.setNumber("request", number(id));
    } else {
        answer.set("result", tapi_names::resultName(result));
    }
    log_.add(answer);
    return result;
}

// ---- lines -----------------------------------------------------------------

LONG TapiHost::openLine(DWORD index)
{
    Line* line = findLine(index);
    if (line == nullptr) {
        return LINEERR_BADDEVICEID;
    }
    // The provider is not asked to open a line twice: the existing handle stays in use, and
    // kAlreadyOpen tells the caller why nothing was done.
    if (lineOpen(index)) {
        return kAlreadyOpen;
    }
    HDRVLINE hdLine = nullptr;
    // The Line's address goes to the provider as the line handle, and lineEventProc casts it back
    // when an event comes in. The provider's own handle arrives in a local variable, so a refused
    // open leaves the Line untouched.
    const LONG result = traced("lineOpen", "line " + std::to_string(index), 0, [&] {
        return exports_.lineOpen(line->deviceID, reinterpret_cast<HTAPILINE>(line), &hdLine,
                                 kTspiVersion, &TapiHost::lineEventProc);
    });
    if (result == 0) {
        // As the telephony service does for an application that follows the
        // line: the line's state changes (out of service when the telephone
        // is unplugged, in service when it is back) besides its calls.
        exports_.lineSetStatusMessages(hdLine, kWatchedLineStates, 0);
        // The lock is taken only now, after the provider calls. onLineEvent() locks the same
        // mutex, so a callback made from inside one of those calls would otherwise block for good.
        std::lock_guard<std::mutex> guard(mutex_);
        line->hdLine = hdLine;
        line->open = true;
    }
    return result;
}

LONG TapiHost::closeLine(DWORD index)
{
    Line* line = findLine(index);
    if (line == nullptr) {
        return LINEERR_BADDEVICEID;
    }
    // The handle is copied under the lock and used after it is released, since the provider may
    // make callbacks while it closes the line.
    HDRVLINE hdLine;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!line->open) {
            return LINEERR_INVALLINEHANDLE;  // nothing to close: the provider is not asked
        }
        hdLine = line->hdLine;
    }
    const LONG result = traced("lineClose", "line " + std::to_string(index), 0,
                               [&] { return exports_.lineClose(hdLine); });
    if (result == 0) {
        // Closing the line ends its calls: TAPI lets go of them with it, and
        // nothing may be asked of them afterwards.
        std::lock_guard<std::mutex> guard(mutex_);
        // The calls stay in calls_ with their numbers and are still listed by calls(). Because
        // they are marked closed, findCall() no longer returns them, and later requests on them
        // end in LINEERR_INVALCALLHANDLE without reaching the provider. A failed close changes
        // nothing here.
        line->open = false;
        line->hdLine = nullptr;
        for (auto& entry : calls_) {
            if (entry.second->lineIndex == index) {
                entry.second->closed = true;
            }
        }
    }
    return result;
}

// ---- calls -----------------------------------------------------------------

// A request that creates a call: the host's new call is TAPI's handle for
// it, and the provider writes its own handle straight into the call before
// it sends the telephone anything, so no event for the call can find the
// handle missing. A refused request leaves the call closed.
template <typename Invoke>
LONG TapiHost::requestWithNewCall(DWORD lineIndex, const char* function, const std::string& args,
                                  int& newCallNumber, Invoke invoke)
{
    // The number is handed out before the answer is known. After a refusal newCallNumber therefore
    // still holds the number of a discarded call, and the caller has to look at the result first.
    Call* call = newCall(lineIndex);
    newCallNumber = call->id;
    // The request is registered before the provider sees its ID. The completion may arrive on
    // another thread before the function has even returned, and decode() must be able to find the
    // record by then.
    const DRV_REQUESTID id = nextRequest(function, call->id);
    const LONG result = traced(function, args + ", new " + callArg(call->id), id, [&] {
        return invoke(id, reinterpret_cast<HTAPICALL>(call), &call->hdCall);
    });
    // TAPI error codes are negative as a LONG, whereas 0 or the request ID means the call exists
    // and is kept.
    if (result < 0) {
        discardCall(call);
    }
    return requestResult(id, result);
}

LONG TapiHost::makeCall(DWORD lineIndex, const std::string& destination, int& callNumberOut)
{
    Line* line = findLine(lineIndex);
    if (line == nullptr) {
        return LINEERR_BADDEVICEID;
    }
    // The test comes before newCall(), so an attempt on a closed line uses up no number and leaves
    // callNumberOut unchanged.
    if (!lineOpen(lineIndex)) {
        return LINEERR_INVALLINEHANDLE;  // no call number for a call that cannot be
    }
    // The wide text is held outside the lambda, so its pointer stays valid for the whole provider
    // call. An empty destination is passed as a null pointer, TAPI's way of asking for a call
    // without dialling yet; digits can follow through dial().
    const WideString dest = utf8ToWide(destination);
    const std::string args =
        "line " + std::to_string(lineIndex) + (destination.empty() ? "" : ", " + destination);
    return requestWithNewCall(lineIndex, "lineMakeCall", args, callNumberOut,
                              [&](DRV_REQUESTID id, HTAPICALL htCall, LPHDRVCALL lphdCall) {
                                  return exports_.lineMakeCall(
                                      id, line->hdLine, htCall, lphdCall,
                                      destination.empty() ? nullptr : dest.c_str(), 0, nullptr);
                              });
}

// A request on one existing call; invoke gets the request ID and the
// provider's handle of the call.
template <typename Invoke>
LONG TapiHost::requestOnCall(int call, const char* function, const std::string& extra,
                             Invoke invoke)
{
    // An unknown or closed call is turned away before a request ID is used. Otherwise the caller
    // gets the request ID if the provider accepted, with the outcome following as a COMPLETION
    // event, or the provider's immediate result if it did not.
    Call* c = findCall(call);
    if (c == nullptr) {
        return LINEERR_INVALCALLHANDLE;
    }
    const DRV_REQUESTID id = nextRequest(function, call);
    const std::string args = callArg(call) + (extra.empty() ? "" : ", " + extra);
    return requestResult(id, traced(function, args, id, [&] { return invoke(id, c->hdCall); }));
}

LONG TapiHost::dial(int call, const std::string& digits)
{
    const WideString text = utf8ToWide(digits);
    return requestOnCall(call, "lineDial", digits, [&](DRV_REQUESTID id, HDRVCALL hdCall) {
        return exports_.lineDial(id, hdCall, text.c_str(), 0);
    });
}

LONG TapiHost::answer(int call)
{
    // The null pointer and size 0 mean that no user-to-user information is sent along. accept()
    // and drop() do the same.
    return requestOnCall(call, "lineAnswer", "", [&](DRV_REQUESTID id, HDRVCALL hdCall) {
        return exports_.lineAnswer(id, hdCall, nullptr, 0);
    });
}

LONG TapiHost::accept(int call)
{
    return requestOnCall(call, "lineAccept", "", [&](DRV_REQUESTID id, HDRVCALL hdCall) {
        return exports_.lineAccept(id, hdCall, nullptr, 0);
    });
}

LONG TapiHost::drop(int call)
{
    return requestOnCall(call, "lineDrop", "", [&](DRV_REQUESTID id, HDRVCALL hdCall) {
        return exports_.lineDrop(id, hdCall, nullptr, 0);
    });
}

LONG TapiHost::redirect(int call, const std::string& destination)
{
    const WideString text = utf8ToWide(destination);
    return requestOnCall(call, "lineRedirect", destination, [&](DRV_REQUESTID id, HDRVCALL hdCall) {
        return exports_.lineRedirect(id, hdCall, text.c_str(), 0);
    });
}

LONG TapiHost::hold(int call)
{
    return requestOnCall(call, "lineHold", "", [&](DRV_REQUESTID id, HDRVCALL hdCall) {
        return exports_.lineHold(id, hdCall);
    });
}

LONG TapiHost::unhold(int call)
{
    return requestOnCall(call, "lineUnhold", "", [&](DRV_REQUESTID id, HDRVCALL hdCall) {
        return exports_.lineUnhold(id, hdCall);
    });
}

// A request on two existing calls; the completion names requestCall.
template <typename Invoke>
LONG TapiHost::requestOnTwoCalls(int first, int second, const char* function, int requestCall,
                                 Invoke invoke)
{
    // Both calls have to be open; if either is missing, nothing is sent and no ID is used up.
    Call* a = findCall(first);
    Call* b = findCall(second);
    if (a == nullptr || b == nullptr) {
        return LINEERR_INVALCALLHANDLE;
    }
    // A request record holds a single call number, so the completion and pendingRequests() name
    // only requestCall. Both calls appear in the REQUEST entry's arguments.
    const DRV_REQUESTID id = nextRequest(function, requestCall);
    const std::string args = callArg(first) + ", " + callArg(second);
    return requestResult(
        id, traced(function, args, id, [&] { return invoke(id, a->hdCall, b->hdCall); }));
}

LONG TapiHost::swapHold(int activeCall, int heldCall)
{
    // The order matters to the provider: the active call comes first and the held one second. The
    // completion is logged under the active call.
    return requestOnTwoCalls(activeCall, heldCall, "lineSwapHold", activeCall,
                             [&](DRV_REQUESTID id, HDRVCALL active, HDRVCALL held) {
                                 return exports_.lineSwapHold(id, active, held);
                             });
}

LONG TapiHost::setupTransfer(int call, int& consultCall)
{
    // The consultation call is created on the line of the call being transferred. Its number goes
    // to consultCall, and completeTransfer() takes it later as the second call.
    Call* c = findCall(call);
    if (c == nullptr) {
        return LINEERR_INVALCALLHANDLE;
    }
    return requestWithNewCall(c->lineIndex, "lineSetupTransfer", callArg(call), consultCall,
                              [&](DRV_REQUESTID id, HTAPICALL htCall, LPHDRVCALL lphdCall) {
                                  return exports_.lineSetupTransfer(id, c->hdCall, htCall, lphdCall,
                                                                    nullptr);
                              });
}

LONG TapiHost::completeTransfer(int call, int consultCall, bool asConference, int& conferenceCall)
{
    Call* c = findCall(call);
    Call* consult = findCall(consultCall);
    if (c == nullptr || consult == nullptr) {
        return LINEERR_INVALCALLHANDLE;
    }
    // Only a conference needs a new call. For a plain transfer conference stays null, the provider
    // gets null for both the handle and the place to write its own, and conferenceCall is left as
    // the caller had it.
    Call* conference = nullptr;
    if (asConference) {
        conference = newCall(c->lineIndex);
        conferenceCall = conference->id;
    }
    const DRV_REQUESTID id = nextRequest("lineCompleteTransfer", call);
    // Calls 1 and 2 joined with new call 3 read "call 1, call 2, conference, new call 3" in the
    // log; a transfer reads "call 1, call 2, transfer".
    std::string args = callArg(call) + ", " + callArg(consultCall) + ", ";
    args += asConference ? "conference, new " + callArg(conferenceCall) : "transfer";
    const LONG result = traced("lineCompleteTransfer", args, id, [&] {
        return exports_.lineCompleteTransfer(
            id, c->hdCall, consult->hdCall, reinterpret_cast<HTAPICALL>(conference),
            conference != nullptr ? &conference->hdCall : nullptr,
            asConference ? LINETRANSFERMODE_CONFERENCE : LINETRANSFERMODE_TRANSFER);
    });
    // A refusal gives back the call made for the conference only. The two original calls are not
    // changed here, whatever the result.
    if (conference != nullptr && result < 0) {
        discardCall(conference);
    }
    return requestResult(id, result);
}

LONG TapiHost::addToConference(int conferenceCall, int consultCall)
{
    // The conference goes to the provider first and the call to be added second, but the
    // completion is logged under the added call.
    return requestOnTwoCalls(conferenceCall, consultCall, "lineAddToConference", consultCall,
                             [&](DRV_REQUESTID id, HDRVCALL conference, HDRVCALL consult) {
                                 return exports_.lineAddToConference(id, conference, consult);
                             });
}

LONG TapiHost::prepareAddToConference(int conferenceCall, int& consultCall)
{
    Call* conference = findCall(conferenceCall);
    if (conference == nullptr) {
        return LINEERR_INVALCALLHANDLE;
    }
    // The new consultation call takes its line from the conference, so the caller need not name
    // one. Adding it to the conference is a separate step, done by addToConference().
    return requestWithNewCall(conference->lineIndex, "linePrepareAddToConference",
                              callArg(conferenceCall), consultCall,
                              [&](DRV_REQUESTID id, HTAPICALL htCall, LPHDRVCALL lphdCall) {
                                  return exports_.linePrepareAddToConference(
                                      id, conference->hdCall, htCall, lphdCall, nullptr);
                              });
}

LONG TapiHost::closeCall(int call)
{
    Call* c = findCall(call);
    if (c == nullptr) {
        return LINEERR_INVALCALLHANDLE;
    }
    const LONG result = traced("lineCloseCall", callArg(call), 0,
                               [&] { return exports_.lineCloseCall(c->hdCall); });
    // The call is marked closed whatever the provider answered, so its number cannot be used for
    // further requests. The object remains in calls_, because events already queued may still
    // point to it.
    std::lock_guard<std::mutex> guard(mutex_);
    c->closed = true;
    return result;
}

template <typename Structure>
LONG TapiHost::queryCall(int call, const char* message, HostEvent& out,
                         std::vector<unsigned char>& buffer,
                         LONG(TSPIAPI* query)(HDRVCALL, Structure*), const char* tracedAs)
{
    // Whatever the outcome, the event starts afresh with its name and call number, so it can be
    // logged as an error too. On failure it also gets the result name. For an unknown call the
    // buffer is left as it came, so callers read it only after a result of 0.
    out = HostEvent();
    out.message = message;
    out.setNumber("call", number(call));
    Call* c = findCall(call);
    if (c == nullptr) {
        out.set("result", tapi_names::resultName(LINEERR_INVALCALLHANDLE));
        return LINEERR_INVALCALLHANDLE;
    }
    buffer = queryBuffer();
    auto invoke = [&] { return query(c->hdCall, reinterpret_cast<Structure*>(buffer.data())); };
    // With tracedAs null the query runs without REQUEST and RETURN entries. decode() relies on
    // this when it reads call details for an event, so that its own query does not clutter the
    // log.
    const LONG result = tracedAs != nullptr ? traced(tracedAs, callArg(call), 0, invoke) : invoke();
    if (result != 0) {
        out.set("result", tapi_names::resultName(result));
    }
    return result;
}

LONG TapiHost::callInfo(int call, HostEvent& out)
{
    return readCallInfo(call, out, "lineGetCallInfo");
}

LONG TapiHost::readCallInfo(int call, HostEvent& out, const char* tracedAs)
{
    std::vector<unsigned char> buffer;
    // Only the fixed part and the used size are trusted after a result of 0; otherwise the event
    // already holds the error and goes back unchanged.
    const LONG result =
        queryCall(call, "CALLINFO", out, buffer, exports_.lineGetCallInfo, tracedAs);
    if (result != 0) {
        return result;
    }
    const auto info = fixedPart<LINECALLINFO>(buffer);
    const DWORD used = usedBytes(info.dwUsedSize);
    const unsigned char* base = buffer.data();
    out.setNumber("device", number(info.dwLineDeviceID))
        .setNumber("address", number(info.dwAddressID))
        .setNumber("callid", number(info.dwCallID))
        .set("origin", tapi_names::flagNames("LINECALLORIGIN_", info.dwOrigin))
        .set("reason", tapi_names::flagNames("LINECALLREASON_", info.dwReason))
        .set("media", tapi_names::flagNames("LINEMEDIAMODE_", info.dwMediaMode))
        .set("bearer", tapi_names::flagNames("LINEBEARERMODE_", info.dwBearerMode))
        .set("callstates", tapi_names::flagNames("LINECALLSTATE_", info.dwCallStates))
        .setNumber("needed", number(info.dwNeededSize));
    // The party texts the provider filled in; empty ones are left out.
    const std::pair<const char*, std::string> parties[] = {
        {"caller", structText(base, used, info.dwCallerIDSize, info.dwCallerIDOffset)},
        {"callername", structText(base, used, info.dwCallerIDNameSize, info.dwCallerIDNameOffset)},
        {"called", structText(base, used, info.dwCalledIDSize, info.dwCalledIDOffset)},
        {"calledname", structText(base, used, info.dwCalledIDNameSize, info.dwCalledIDNameOffset)},
        {"connected", structText(base, used, info.dwConnectedIDSize, info.dwConnectedIDOffset)},
        {"connectedname",
         structText(base, used, info.dwConnectedIDNameSize, info.dwConnectedIDNameOffset)},
        {"redirection",
         structText(base, used, info.dwRedirectionIDSize, info.dwRedirectionIDOffset)},
        {"redirecting",
         structText(base, used, info.dwRedirectingIDSize, info.dwRedirectingIDOffset)},
    };
    // A key is present only if its text is not empty. decode() builds on that: it asks
    // info.has(key) to see whether there is a text to show.
    for (const auto& party : parties) {
        if (!party.second.empty()) {
            out.set(party.first, party.second);
        }
    }
    return 0;
}

LONG TapiHost::callStatus(int call, HostEvent& out)
{
    std::vector<unsigned char> buffer;
    const LONG result =
        queryCall(call, "CALLSTATUS", out, buffer, exports_.lineGetCallStatus, "lineGetCallStatus");
    if (result != 0) {
        return result;
    }
    // The meaning of the mode depends on the state, so the naming function gets both values.
    const auto status = fixedPart<LINECALLSTATUS>(buffer);
    out.set("state", tapi_names::valueName("LINECALLSTATE_", status.dwCallState))
        .set("mode", tapi_names::callStateModeName(status.dwCallState, status.dwCallStateMode))
        .set("features", tapi_names::flagNames("LINECALLFEATURE_", status.dwCallFeatures))
        .set("privilege", tapi_names::flagNames("LINECALLPRIVILEGE_", status.dwCallPrivilege));
    return 0;
}

std::vector<TapiHost::Pending> TapiHost::pendingRequests() const
{
    // Gives a copy taken under the lock, in which a request remains until decode() has handled its
    // completion or requestResult() has seen it refused. A completion still waiting in the queue
    // therefore counts as pending.
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Pending> out;
    for (const auto& [id, request] : requests_) {
        Pending pending;
        pending.id = id;
        pending.function = request.function;
        pending.call = request.call;
        auto call = calls_.find(request.call);
        pending.lineIndex = call != calls_.end() ? call->second->lineIndex : 0;
        out.push_back(pending);
    }
    return out;
}

// Adds to the event it is given and does not reset it, unlike describeLine(). The service state
// last heard in a message is the starting value, and it is also the answer for a closed line,
// which the provider is not asked about.
bool TapiHost::lineStatus(DWORD index, HostEvent& out)
{
    Line* line = findLine(index);
    if (line == nullptr) {
        return false;
    }
    bool open = false;
    HDRVLINE hdLine = nullptr;
    std::string service;
    {
        // The three fields are copied together so that they match each other, and the lock is gone
        // before the provider is called.
        std::lock_guard<std::mutex> guard(mutex_);
        open = line->open;
        hdLine = line->hdLine;
        service = line->service;
    }
    out.setFlag("open", open);
    if (open) {
        auto buffer = queryBuffer();
        const LONG result = traced("lineGetLineDevStatus", "line " + std::to_string(index), 0, [&] {
            return exports_.lineGetLineDevStatus(hdLine,
                                                 reinterpret_cast<LPLINEDEVSTATUS>(buffer.data()));
        });
        if (result == 0) {
            const auto status = fixedPart<LINEDEVSTATUS>(buffer);
            // The provider's own word overrides what the messages said.
            service = (status.dwDevStatusFlags & LINEDEVSTATUSFLAGS_INSERVICE) != 0 ? "in" : "out";
            out.setNumber("numcalls", number(status.dwNumActiveCalls));
        } else {
            out.set("devstatus", tapi_names::resultName(result));
        }
    }
    // The text is still empty if no in-service or out-of-service message has come and the provider
    // gave no status.
    out.set("service", service.empty() ? "unknown" : service);
    return true;
}

std::vector<TapiHost::Call> TapiHost::calls() const
{
    // Returns copies, so the caller can read them without the lock while events change the
    // originals. Closed calls are included; discarded ones are not, since discardCall() takes them
    // out of the map.
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<Call> out;
    for (const auto& entry : calls_) {
        out.push_back(*entry.second);
    }
    return out;
}

// ---- bookkeeping -------------------------------------------------------------

TapiHost::Call* TapiHost::newCall(DWORD lineIndex)
{
    // The map owns the call, and the raw pointer serves as its HTAPICALL handle. Moving the
    // unique_ptr, here or into discarded_, does not move the object, so the handle stays good.
    std::lock_guard<std::mutex> guard(mutex_);
    auto call = std::make_unique<Call>();
    call->id = nextCallId_++;
    call->lineIndex = lineIndex;
    Call* raw = call.get();
    calls_.emplace(raw->id, std::move(call));
    return raw;
}

void TapiHost::discardCall(Call* call)
{
    // The provider refused the call, so it never existed: its number goes
    // to the next call, unless another call has taken a number since. The
    // object stays alive (the provider saw its address) but is no call.
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = calls_.find(call->id);
    if (it == calls_.end() || it->second.get() != call) {
        return;
    }
    // If call 4 is refused while the next number is 5, the next number goes back to 4. If an
    // incoming call took 5 in the meantime, the next number is already 6 and stays so; going back
    // would hand out 5 twice.
    if (nextCallId_ == call->id + 1) {
        nextCallId_ = call->id;
    }
    call->closed = true;
    // Ownership moves to discarded_ before the map entry is erased. Erasing first would free the
    // object while the provider could still send its handle.
    discarded_.push_back(std::move(it->second));
    calls_.erase(it);
}

// Closed calls are reported like unknown ones, so one null test covers both. Callers use the
// pointer after the lock is released, which works because call objects are moved or marked but not
// freed while the host is in use.
TapiHost::Call* TapiHost::findCall(int id) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = calls_.find(id);
    return it == calls_.end() || it->second->closed ? nullptr : it->second.get();
}

// Removed lines are hidden but keep their slot in lines_, so the index of the lines after them
// does not shift.
TapiHost::Line* TapiHost::findLine(DWORD index) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return index < lines_.size() && !lines_[index]->removed ? lines_[index].get() : nullptr;
}

DRV_REQUESTID TapiHost::nextRequest(const std::string& function, int call)
{
    // The ID and its record are made under one lock, so concurrent requests cannot share an ID.
    // The record keeps what the completion callback does not carry: the function name and the call
    // number.
    std::lock_guard<std::mutex> guard(mutex_);
    const DRV_REQUESTID id = nextRequestId_++;
    requests_[id] = Request{function, call};
    return id;
}

LONG TapiHost::requestResult(DRV_REQUESTID id, LONG result)
{
    // Only a return equal to the ID leaves the record waiting. For ID 7, a return of 7 keeps it,
    // while 0 or an error code removes it, and otherwise pendingRequests() would list it for ever.
    if (result != static_cast<LONG>(id)) {
        // Refused at once: no completion will come for it.
        std::lock_guard<std::mutex> guard(mutex_);
        requests_.erase(id);
    }
    return result;
}

int TapiHost::callNumber(HTAPICALL htCall) const
{
    // A null handle gives 0. Otherwise the handle is one of our Call addresses, and its number can
    // be read without the lock because it is set once in newCall().
    if (htCall == nullptr) {
        return 0;
    }
    return reinterpret_cast<const Call*>(htCall)->id;
}

// ---- callbacks and the dispatcher ------------------------------------------------

void CALLBACK TapiHost::lineEventProc(HTAPILINE htLine, HTAPICALL htCall, DWORD message,
                                      DWORD_PTR param1, DWORD_PTR param2, DWORD_PTR param3)
{
    // The host is read once into a local variable, so the test and the call use the same pointer.
    // With no host the event is dropped. Line and call handles are our own object addresses cast
    // back, and either may be null, as in LINE_CREATE.
    TapiHost* host = g_host.load();
    if (host != nullptr) {
        host->onLineEvent(reinterpret_cast<Line*>(const_cast<HTAPILINE__*>(htLine)),
                          reinterpret_cast<Call*>(const_cast<HTAPICALL__*>(htCall)), message,
                          param1, param2, param3);
    }
}

void CALLBACK TapiHost::completionProc(DRV_REQUESTID requestID, LONG result)
{
    TapiHost* host = g_host.load();
    if (host != nullptr) {
        host->onCompletion(requestID, result);
    }
}

void TapiHost::onLineEvent(Line* line, Call* call, DWORD message, DWORD_PTR p1, DWORD_PTR p2,
                           DWORD_PTR p3)
{
    // This runs on the provider's thread, so it only records the event and updates the state that
    // must be current at once. Decoding waits for the dispatcher, since it may call the provider
    // again, as for LINE_CREATE or LINE_CALLINFO.
    Record record;
    record.message = message;
    record.line = line;
    record.call = call;
    record.param1 = p1;
    record.param2 = p2;
    record.param3 = p3;
    record.at = HostEvent::Clock::now();
    // The place in the log is reserved on arrival and filled in by the dispatcher later. Entries
    // added in between, such as a RETURN, thus do not push the event out of its order.
    record.place = log_.reserve(record.at);
    // For LINE_NEWCALL the first parameter is the provider's handle of the call and the second
    // points to where it expects ours. newCall() takes mutex_ itself, so the lock below can only
    // be taken once it has returned.
    if (message == LINE_NEWCALL && line != nullptr) {
        // The provider reads our handle for the call as soon as we return.
        Call* created = newCall(line->index);
        {
            std::lock_guard<std::mutex> guard(mutex_);
            created->hdCall = reinterpret_cast<HDRVCALL>(p1);
        }
        if (p2 != 0) {
            *reinterpret_cast<HTAPICALL*>(p2) = reinterpret_cast<HTAPICALL>(created);
        }
        // The message came without a call handle of ours. Putting the new call into the record
        // lets decode() show its number.
        record.call = created;
    }
    // The state is stored before the event is queued, so calls() may show it earlier than the log
    // does.
    if (message == LINE_CALLSTATE && call != nullptr) {
        std::lock_guard<std::mutex> guard(mutex_);
        call->state = static_cast<DWORD>(p1);
    }
    // The parameter is a set of flags and other line state changes are ignored here. If both
    // service bits are set, "in" wins.
    if (message == LINE_LINEDEVSTATE && line != nullptr &&
        (p1 & (LINEDEVSTATE_INSERVICE | LINEDEVSTATE_OUTOFSERVICE)) != 0) {
        std::lock_guard<std::mutex> guard(mutex_);
        line->service = (p1 & LINEDEVSTATE_INSERVICE) != 0 ? "in" : "out";
    }
    {
        std::lock_guard<std::mutex> guard(queueMutex_);
        queue_.push_back(record);
    }
    queueChanged_.notify_one();
}

void TapiHost::onCompletion(DRV_REQUESTID requestID, LONG result)
{
    // The request record is not touched here but looked up in decode(). Both kinds of callback
    // share one queue, so a completion keeps its position among the line events.
    Record record;
    record.completion = true;
    record.requestID = requestID;
    record.result = result;
    record.at = HostEvent::Clock::now();
    record.place = log_.reserve(record.at);
    {
        std::lock_guard<std::mutex> guard(queueMutex_);
        queue_.push_back(record);
    }
    queueChanged_.notify_one();
}

void TapiHost::dispatchLoop()
{
    std::unique_lock<std::mutex> lock(queueMutex_);
    for (;;) {
        // The condition is tested again after each wake-up, so a spurious one does no harm. It
        // also lets the loop continue while records remain after stopping_ is set, and an empty
        // queue past this point can only mean the end.
        queueChanged_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            return;  // stopping, and everything recorded has been delivered
        }
        // The record is copied and removed before the lock is released, because decode() may call
        // the provider, whose callbacks push into the same queue. With the lock held they would
        // block. A single thread takes the records in order, so each is fully handled before the
        // next.
        Record record = queue_.front();
        queue_.pop_front();
        lock.unlock();
        log_.add(decode(record), record.place);
        lock.lock();
    }
}

HostEvent TapiHost::decode(const Record& record)
{
    HostEvent event;
    event.at = record.at;
    if (record.completion) {
        Request request;
        {
            // The record is copied out and erased in one locked step, which ends the request. An
            // ID that is not found still gives a COMPLETION event, with its number and result but
            // no function name.
            std::lock_guard<std::mutex> guard(mutex_);
            auto it = requests_.find(record.requestID);
            if (it != requests_.end()) {
                request = it->second;
                requests_.erase(it);
            }
        }
        event.message = "COMPLETION";
        event.setNumber("request", number(record.requestID));
        if (!request.function.empty()) {
            event.set("function", request.function);
        }
        if (request.call != 0) {
            event.setNumber("call", number(request.call));
        }
        event.set("result", tapi_names::resultName(record.result));
        // An explanation is added only to a failed request, and only if a function for it has been
        // set.
        if (record.result != 0 && explainCompletion_ != nullptr) {
            event.set("error", explainCompletion_(record.result));
        }
        return event;
    }
    event.message = tapi_names::messageName(record.message);
    if (record.line != nullptr) {
        event.setNumber("line", number(record.line->index));
    }
    if (record.call != nullptr) {
        event.setNumber("call", number(record.call->id));
    }
    switch (record.message) {
    case LINE_CALLSTATE: {
        const DWORD state = static_cast<DWORD>(record.param1);
        event.set("state", tapi_names::valueName("LINECALLSTATE_", state));
        // For a conferenced call the second parameter is the handle of the conference call instead
        // of a mode. It is one of our own handles, so callNumber() can turn it into the number the
        // log uses.
        if (state == LINECALLSTATE_CONFERENCED) {
            event.setNumber("conference",
                            number(callNumber(reinterpret_cast<HTAPICALL>(record.param2))));
        } else {
            event.set("mode",
                      tapi_names::callStateModeName(state, static_cast<DWORD>(record.param2)));
        }
        event.set("media",
                  tapi_names::flagNames("LINEMEDIAMODE_", static_cast<DWORD>(record.param3)));
        break;
    }
    case LINE_CALLINFO: {
        // The message names the items that changed; the party texts of
        // those items follow, read back from the call's LINECALLINFO.
        const DWORD changed = static_cast<DWORD>(record.param1);
        event.set("info", tapi_names::flagNames("LINECALLINFOSTATE_", changed));
        // The details go into a separate event first, so that only the changed items are copied
        // over. If the call has been closed since, the query fails and the event shows just the
        // flags.
        HostEvent info;
        if (record.call != nullptr && readCallInfo(record.call->id, info, nullptr) == 0) {
            const struct {
                DWORD item;
                const char* keys[2];
            } parties[] = {
                {LINECALLINFOSTATE_CALLERID, {"caller", "callername"}},
                {LINECALLINFOSTATE_CALLEDID, {"called", "calledname"}},
                {LINECALLINFOSTATE_CONNECTEDID, {"connected", "connectedname"}},
                {LINECALLINFOSTATE_REDIRECTIONID, {"redirection", nullptr}},
                {LINECALLINFOSTATE_REDIRECTINGID, {"redirecting", nullptr}},
            };
            for (const auto& party : parties) {
                for (const char* key : party.keys) {
                    // A change of the caller alone adds "caller" and "callername" if they have
                    // text; a called number in the same structure is left out. The null entries
                    // only fill up the pairs for items that have one key.
                    if ((changed & party.item) != 0 && key != nullptr && info.has(key)) {
                        event.set(key, info.get(key));
                    }
                }
            }
        }
        break;
    }
    case LINE_LINEDEVSTATE:
        event
            .set("state", tapi_names::flagNames("LINEDEVSTATE_", static_cast<DWORD>(record.param1)))
            .setNumber("param2", number(record.param2))
            .setNumber("param3", number(record.param3));
        break;
    case LINE_ADDRESSSTATE:
        event.setNumber("address", number(record.param1))
            .set("state",
                 tapi_names::flagNames("LINEADDRESSSTATE_", static_cast<DWORD>(record.param2)));
        break;
    // Nothing to add: onLineEvent() put the new call into the record, so its number has been set
    // above.
    case LINE_NEWCALL:
        break;
    // Creating or removing a line is more than decoding: both helpers change lines_ and may call
    // the provider. This is why they run here on the dispatcher and not inside the callback.
    case LINE_CREATE:
        lineCreated(record.param2, event);
        break;
    case LINE_REMOVE:
        lineRemoved(static_cast<DWORD>(record.param1), event);
        break;
    default:
        // A message without a case of its own still appears, with its raw parameters.
        event.setNumber("param1", number(record.param1))
            .setNumber("param2", number(record.param2))
            .setNumber("param3", number(record.param3));
    }
    return event;
}

void TapiHost::lineCreated(DWORD_PTR temporaryID, HostEvent& event)
{
    // As TAPI does: the message was queued, and the device ID is given after
    // the provider's callback has returned.
    DWORD deviceID;
    {
        // The ID is only read here and counted up after the provider has accepted it, so a refused
        // line leaves no gap. The dispatcher is the one thread that creates lines this way, so two
        // creations cannot get the same ID.
        std::lock_guard<std::mutex> guard(mutex_);
        deviceID = nextDeviceID_;
    }
    // The export may be absent, in which case the creation is reported as unavailable without a
    // call.
    const LONG result = exports_.providerCreateLineDevice != nullptr
                            ? exports_.providerCreateLineDevice(temporaryID, deviceID)
                            : LINEERR_OPERATIONUNAVAIL;
    event.setNumber("param2", number(temporaryID)).setNumber("device", number(deviceID));
    event.set("result", tapi_names::resultName(result));
    if (result != 0)
        return;
    // Lines are not taken out of lines_ on removal, so its size is the next free index. With base
    // 10 and 2 lines at the start, the first line created gets device 12 and index 2.
    std::lock_guard<std::mutex> guard(mutex_);
    ++nextDeviceID_;
    auto line = std::make_unique<Line>();
    line->index = static_cast<DWORD>(lines_.size());
    line->deviceID = deviceID;
    event.setNumber("line", number(line->index));
    lines_.push_back(std::move(line));
}

void TapiHost::lineRemoved(DWORD deviceID, HostEvent& event)
{
    event.setNumber("device", number(deviceID));
    Line* line = nullptr;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        for (auto& candidate : lines_) {
            // Entries already removed are passed over, so a repeated LINE_REMOVE finds nothing and
            // its event shows the device ID alone.
            if (candidate->deviceID == deviceID && !candidate->removed)
                line = candidate.get();
        }
    }
    if (line == nullptr)
        return;
    event.setNumber("line", number(line->index));
    // TAPI closes the line if it is open (its calls with it) and never names
    // the device ID again.
    if (lineOpen(line->index))
        closeLine(line->index);
    // The line is marked only after it has been closed, because closeLine() looks it up with
    // findLine(), which refuses removed lines. The lock also has to wait until then, since
    // lineOpen() and closeLine() take it themselves.
    std::lock_guard<std::mutex> guard(mutex_);
    line->removed = true;
}
