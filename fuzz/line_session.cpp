/*
 * Turns a fuzzer's byte stream, or single calls to phoneBytes and request, into a conversation
 * between a telephone, TAPI and one provider line, and aborts when a rule is broken. Telephone
 * bytes gather in pending_ until deliver hands them to the link; performOp does that before it
 * acts on a request, so bytes and requests keep their order. perform then pumps the writer, all on
 * the calling thread. The oracle lists the calls TAPI holds, from which call arguments are chosen.
 * An asynchronous request takes an id from nextRequest, goes to the line and reports its return
 * value through issued.
 */
#include "fuzz/line_session.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "call/tsp_address.h"
#include "call/tsp_call.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_link.h"
#include "fuzz/fuzz_trace.h"
#include "fuzz/struct_probe.h"
#include "line/at_phone_line.h"
#include "link/reference_table.h"

namespace {

using Op = LineSession::Op;

// Digits as TAPI passes them: one UTF-16 unit per byte, ended by a zero.
std::basic_string<WCHAR> wideDigits(FuzzInput& in)
{
    std::basic_string<WCHAR> out;
    // The step through unsigned char keeps a byte above 0x7F from being sign-extended where char
    // is signed: 0xE9 becomes 0x00E9, not 0xFFE9. A zero byte is copied too, so a reader of
    // c_str() sees the digits end there.
    for (const char c : in.text())
        out.push_back(static_cast<WCHAR>(static_cast<unsigned char>(c)));
    return out;
}

// performOp indexes this table with the value of Op, so the names must stand in the order of the
// enumerators. The assertion below compares only the number of entries; swapped names would still
// compile and mislabel the trace.
const char* const kOpNames[] = {"Flush",        "MakeCall",  "Dial",          "Answer",
                                "Drop",         "CloseCall", "SetupTransfer", "CompleteTransfer",
                                "SwapHold",     "Redirect",  "PrepareAdd",    "AddToConference",
                                "Hold",         "Unhold",    "Accept",        "BlindTransfer",
                                "CallQuery",    "LineQuery", "Reopen",        "StatusMessages",
                                "CallSettings", "AddressID", "MakeCallParams"};
static_assert(sizeof kOpNames / sizeof kOpNames[0] == LineSession::kOpCount,
              "a name for every request");

const WCHAR* kLineClass = u"tapi/line";
const WCHAR* kCommClass = u"comm";

}  // namespace

// Builds the chain from the connection up to the line, configures the line and then opens it. The
// device ID 0 set here is the one reopen and lineQuery pass to the line, so the three must change
// together. open_ is still false at the end, so reopen skips its closing half and only opens.
LineSession::LineSession(const LineSetup& setup, std::string* record)
    : record_(record)
{
    connection_ = new ScriptConnection(setup.port);
    link_ = new FuzzLink(connection_);
    line_ = std::make_unique<AtPhoneLine>(link_, &TapiOracle::completion);
    link_->setLine(line_.get());
    link_->setConferenceSuffix(setup.suffix.c_str());
    line_->setDeviceID(0);
    line_->setName(setup.lineName.c_str());
    line_->setProviderInfo(setup.providerInfo.c_str());
    line_->addAddress(setup.phoneNumber.c_str());
    reopen();
}

// Ends the conversation in the order TAPI would: the bytes still queued, then the calls, then the
// line, then the line object. The explicit reset destroys the line while all the other members,
// the oracle among them, still exist.
LineSession::~LineSession()
{
    deliver();
    closeAllCalls();
    if (open_)
        fuzzCheck(line_->TSPI_lineClose(hdLine_) == 0, "an open line closes");
    line_.reset();
}

// Serves both the first opening and the Reopen request. Calls have to go before the line, because
// their handles belong to the line that is being closed; closeAllCalls also delivers queued bytes
// while the old line is still there to take them.
void LineSession::reopen()
{
    if (open_) {
        closeAllCalls();
        fuzzCheck(line_->TSPI_lineClose(hdLine_) == 0, "an open line closes");
        open_ = false;
    }
    const LONG opened = line_->TSPI_lineOpen(0, oracle_.htLine(), &hdLine_, TspLine::kTspiVersion,
                                             &TapiOracle::lineEvent);
    // The detail is printed as an unsigned 64-bit number, so a negative TAPI error appears
    // sign-extended: a return of -1 shows as 18446744073709551615.
    fuzzCheck(opened == 0, "the line opens on a connection that opens",
              static_cast<unsigned long long>(opened));
    open_ = true;
}

// TAPI closes a call whose creating request failed at its completion.
void LineSession::closeFailedCalls()
{
    for (const HDRVCALL hdCall : oracle_.takeCallsToClose()) {
        fuzzTrace("TAPI    closes call %#zx, its creation failed",
                  reinterpret_cast<std::size_t>(hdCall));
        const LONG closed = line_->TSPI_lineCloseCall(hdCall);
        fuzzCheck(closed == 0, "a call whose creation failed is known until TAPI closes it",
                  static_cast<unsigned long long>(closed));
    }
}

// TAPI closes a call it holds.
void LineSession::closeCall(HTAPICALL htCall, HDRVCALL hdCall)
{
    // The oracle is told before the line is, and again afterwards, so that it can tell events that
    // arrive during the close from those that come later. callClosed is reached only after a
    // return of 0, since a failed fuzzCheck aborts.
    oracle_.closing(htCall);
    const LONG closed = line_->TSPI_lineCloseCall(hdCall);
    fuzzCheck(closed == 0, "a call TAPI holds is known to the line until TAPI closes it",
              static_cast<unsigned long long>(closed));
    oracle_.callClosed(htCall);
}

void LineSession::closeAllCalls()
{
    deliver();
    closeFailedCalls();
    // Closing a call changes the oracle's list, so each turn starts again from begin() instead of
    // keeping an iterator. The binding copies both handles out of the entry, which keeps them
    // valid once the entry is gone. The loop ends only when the list is empty.
    while (!oracle_.openCalls().empty()) {
        const auto [htCall, hdCall] = *oracle_.openCalls().begin();
        fuzzTrace("TAPI    closes call %#zx at the end", reinterpret_cast<std::size_t>(hdCall));
        closeCall(htCall, hdCall);
        closeFailedCalls();
    }
    // This comes last because delivering bytes and closing calls can still complete requests;
    // checked earlier, such a request would count as left open.
    oracle_.checkAllCompleted();
}

// Splits the stream into telephone bytes and requests. For example 41 FF FF FF 03 queues 41,
// queues one FF, and then performs Answer, which takes its call argument from the byte after 03.
// Plain bytes at the end of the stream stay in pending_ until closeAllCalls or the destructor
// delivers them.
void LineSession::run(FuzzInput& in)
{
    while (!in.empty()) {
        const std::uint8_t byte = in.byte();
        if (byte != kEscape) {
            pending_.push_back(static_cast<char>(byte));
            continue;
        }
        // If the stream ends right after an escape, byte() gives 0, which is Flush. Larger values
        // wrap round the 23 requests: 0xFE is 254, and 254 % 23 = 1 selects MakeCall.
        const std::uint8_t next = in.byte();
        if (next == kEscape)
            pending_.push_back(static_cast<char>(next));
        else
            perform(static_cast<Op>(next % kOpCount), in);
    }
}

void LineSession::phoneBytes(const std::string& bytes)
{
    // Only the record gets the doubled escape, because run will undo it on replay: 0D FF is
    // recorded as 0D FF FF, while pending_ receives the two bytes as they are.
    if (record_ != nullptr) {
        for (const char c : bytes) {
            record_->push_back(c);
            if (static_cast<std::uint8_t>(c) == kEscape)
                record_->push_back(c);
        }
    }
    pending_ += bytes;
}

void LineSession::request(Op op, const std::string& arguments)
{
    // Arguments are recorded without doubling 0xFF, since requests read them straight from the
    // input and not through run's escape handling. They must have exactly the length the request
    // reads: here missing bytes read as zeros and extra ones are ignored, but on replay the
    // request would read on into the next item, or leave bytes to be taken as the telephone's.
    if (record_ != nullptr) {
        record_->push_back(static_cast<char>(kEscape));
        record_->push_back(static_cast<char>(op));
        *record_ += arguments;
    }
    FuzzInput in(reinterpret_cast<const std::uint8_t*>(arguments.data()), arguments.size());
    perform(op, in);
}

// The block the connection's reader hands over has room for a terminating
// zero after its bytes, and no more.
void LineSession::deliver()
{
    if (pending_.empty())
        return;
    std::vector<char> block(pending_.begin(), pending_.end());
    // The spare place is filled with something other than zero, so that code which counts on a
    // terminator already being there is not helped by accident. The size passed to the link leaves
    // this byte out.
    block.push_back('\x5A');
    pending_.clear();
    fuzzTrace("phone   %s", fuzzPrintable(block.data(), block.size() - 1).c_str());
    link_->onBytesReceived(block.data(), static_cast<std::uint32_t>(block.size() - 1));
    // Writes the commands that these bytes made the link queue, before the request that follows is
    // issued.
    link_->pump();
}

// Wraps the choice round the calls that have a driver handle: with three such calls, 7 picks index
// 1, the second. With none it returns a null handle, which most requests pass on to the line as it
// is, so that unknown calls are exercised too.
HDRVCALL LineSession::callAt(std::uint8_t choice) const
{
    std::vector<HDRVCALL> calls;
    for (const auto& entry : oracle_.openCalls()) {
        if (entry.second != HDRVCALL{})
            calls.push_back(entry.second);
    }
    if (calls.empty())
        return HDRVCALL{};
    const HDRVCALL call = calls[choice % calls.size()];
    fuzzTrace("        on call %#zx", reinterpret_cast<std::size_t>(call));
    return call;
}

// Must run before the request is passed to the line: the line needs the TAPI handle as an
// argument, and the oracle has to connect it with the id in case the completion arrives during the
// call itself.
HTAPICALL LineSession::createdCall(DRV_REQUESTID id)
{
    const HTAPICALL htCall = oracle_.newTapiCall();
    oracle_.creates(id, htCall);
    return htCall;
}

void LineSession::issued(DRV_REQUESTID id, LONG returned, HTAPICALL htCreated, HDRVCALL hdCreated)
{
    fuzzTrace("request %lu returned %ld, created call %#zx", static_cast<unsigned long>(id),
              static_cast<long>(returned), reinterpret_cast<std::size_t>(hdCreated));
    // requestIssued stands on the left so that the oracle hears of every request, also of those
    // that create no call and leave htCreated null. The driver handle is bound only if the oracle
    // accepts the return value.
    if (oracle_.requestIssued(id, returned) && htCreated != HTAPICALL{})
        oracle_.bind(htCreated, hdCreated);
}

// The link's makeCall waits for the telephone when a call is still in dial
// tone (it is released first) or when a call held for transfer has to come
// back; with the input playing the telephone on this thread and the writer
// driven by hand, such a request would only fail at once.
namespace {

DWORD stateOfReference(AtPhoneLine& line, int reference)
{
    // A reference can be in use without a call object behind it. It then counts as unknown, which
    // matches neither of the states makeCallWouldWait looks for.
    const TspCall* call = line.findCallByRef(reference);
    return call != nullptr ? call->callState() : DWORD(LINECALLSTATE_UNKNOWN);
}

}  // namespace

// A call in dial tone is enough for true. Otherwise at least two references must be in use, and
// the first one on hold for transfer decides: with 0 and 2 in use and only 2 held that way the
// answer is true, with 0 held that way it is false.
bool LineSession::makeCallWouldWait() const
{
    int inUse = 0;
    for (int reference = 0; reference < ReferenceTable::kCount; ++reference) {
        if (!link_->referenceInUse(reference))
            continue;
        ++inUse;
        if (stateOfReference(*line_, reference) == LINECALLSTATE_DIALTONE)
            return true;
    }
    if (inUse < 2)
        return false;
    for (int reference = 0; reference < ReferenceTable::kCount; ++reference) {
        if (stateOfReference(*line_, reference) == LINECALLSTATE_ONHOLDPENDTRANSFER)
            return reference != 0;
    }
    return false;
}

// Call parameters as an application may pass them: at least the fixed part
// (TAPI refuses less), exactly as large as dwTotalSize says, every other
// field and every Size/Offset pair whatever the input holds.
void LineSession::makeCall(FuzzInput& in, bool withParams)
{
    const auto digits = wideDigits(in);
    std::unique_ptr<unsigned char[]> params;
    if (withParams) {
        // The size runs from the fixed part alone to 511 bytes more; a word of 600 adds 88.
        const DWORD size = static_cast<DWORD>(sizeof(LINECALLPARAMS) + in.word() % 512);
        params.reset(new unsigned char[size]);
        for (DWORD i = 0; i < size; ++i)
            params[i] = in.byte();
        // dwTotalSize is the first field of LINECALLPARAMS, so this replaces the four input bytes
        // that landed there with the true size of the block.
        std::memcpy(params.get(), &size, sizeof size);
    }
    // Checked only after all arguments have been read, so that a skipped request still uses up its
    // bytes and the rest of the stream decodes the same. It takes no request id and creates no
    // call.
    if (makeCallWouldWait())
        return;
    const DRV_REQUESTID id = nextRequest();
    const HTAPICALL htCall = createdCall(id);
    HDRVCALL hdCall{};
    // Without parameters params is empty and the line gets a null pointer. The digits and the
    // parameters are locals, gone when this function returns, even if the request completes later.
    const LONG returned =
        line_->TSPI_lineMakeCall(id, hdLine_, htCall, &hdCall, digits.c_str(), 0,
                                 reinterpret_cast<LPLINECALLPARAMS>(params.get()));
    issued(id, returned, htCall, hdCall);
}

void LineSession::perform(Op op, FuzzInput& in)
{
    // performOp returns from many places; pumping here covers them all, the plain Flush included.
    performOp(op, in);
    link_->pump();  // the commands the request queued
}

void LineSession::performOp(Op op, FuzzInput& in)
{
    // The bytes that came before the request take effect first. They may complete an earlier
    // request with a failure, so the failed calls are closed next, before an argument is chosen
    // from the calls that remain.
    deliver();
    closeFailedCalls();
    fuzzTrace("TAPI    %s (next request %lu)", kOpNames[static_cast<std::uint8_t>(op)],
              static_cast<unsigned long>(lastRequest_ + 1));
    switch (op) {
    case Op::Flush:
    // Cannot come out of run, which reduces the value modulo kOpCount; it is listed so that the
    // switch names every enumerator.
    case Op::Count:
        return;
    case Op::MakeCall:
        return makeCall(in, false);
    case Op::MakeCallParams:
        return makeCall(in, true);
    case Op::Dial: {
        const HDRVCALL call = callAt(in.byte());
        const auto digits = wideDigits(in);
        const DRV_REQUESTID id = nextRequest();
        return issued(id, line_->TSPI_lineDial(id, call, digits.c_str(), 0));
    }
    case Op::Answer: {
        const DRV_REQUESTID id = nextRequest();
        return issued(id, line_->TSPI_lineAnswer(id, callAt(in.byte()), nullptr, 0));
    }
    case Op::Drop: {
        const DRV_REQUESTID id = nextRequest();
        return issued(id, line_->TSPI_lineDrop(id, callAt(in.byte()), nullptr, 0));
    }
    case Op::CloseCall: {
        const HDRVCALL call = callAt(in.byte());
        // Unlike the other requests, this one is dropped when there is no call, because closeCall
        // insists that the line knows the handle. Closing is synchronous and needs no request id.
        if (call == HDRVCALL{})
            return;
        fuzzTrace("        closes call %#zx", reinterpret_cast<std::size_t>(call));
        return closeCall(oracle_.tapiHandleOf(call), call);
    }
    case Op::SetupTransfer: {
        const HDRVCALL call = callAt(in.byte());
        const DRV_REQUESTID id = nextRequest();
        const HTAPICALL htConsult = createdCall(id);
        HDRVCALL hdConsult{};
        const LONG returned =
            line_->TSPI_lineSetupTransfer(id, call, htConsult, &hdConsult, nullptr);
        return issued(id, returned, htConsult, hdConsult);
    }
    case Op::CompleteTransfer: {
        const HDRVCALL call = callAt(in.byte());
        const HDRVCALL consult = callAt(in.byte());
        const DWORD mode =
            (in.byte() & 1) != 0 ? LINETRANSFERMODE_CONFERENCE : LINETRANSFERMODE_TRANSFER;
        const DRV_REQUESTID id = nextRequest();
        // Only the conference mode creates a call. For a plain transfer the handle stays null, so
        // issued binds nothing.
        const HTAPICALL htConf =
            mode == LINETRANSFERMODE_CONFERENCE ? createdCall(id) : HTAPICALL{};
        HDRVCALL hdConf{};
        const LONG returned =
            line_->TSPI_lineCompleteTransfer(id, call, consult, htConf, &hdConf, mode);
        return issued(id, returned, htConf, hdConf);
    }
    case Op::SwapHold: {
        // The two choices are read in separate statements because C++ does not fix the order in
        // which function arguments are evaluated, and the stream has the active call first. Both
        // may pick the same call, as they must when only one is held.
        const HDRVCALL active = callAt(in.byte());
        const HDRVCALL held = callAt(in.byte());
        const DRV_REQUESTID id = nextRequest();
        return issued(id, line_->TSPI_lineSwapHold(id, active, held));
    }
    case Op::Redirect: {
        const HDRVCALL call = callAt(in.byte());
        const auto digits = wideDigits(in);
        const DRV_REQUESTID id = nextRequest();
        return issued(id, line_->TSPI_lineRedirect(id, call, digits.c_str(), 0));
    }
    case Op::PrepareAdd: {
        const HDRVCALL conference = callAt(in.byte());
        const DRV_REQUESTID id = nextRequest();
        const HTAPICALL htConsult = createdCall(id);
        HDRVCALL hdConsult{};
        const LONG returned =
            line_->TSPI_linePrepareAddToConference(id, conference, htConsult, &hdConsult, nullptr);
        return issued(id, returned, htConsult, hdConsult);
    }
    case Op::AddToConference: {
        const HDRVCALL conference = callAt(in.byte());
        const HDRVCALL consult = callAt(in.byte());
        const DRV_REQUESTID id = nextRequest();
        return issued(id, line_->TSPI_lineAddToConference(id, conference, consult));
    }
    case Op::Hold: {
        const DRV_REQUESTID id = nextRequest();
        return issued(id, line_->TSPI_lineHold(id, callAt(in.byte())));
    }
    case Op::Unhold: {
        const DRV_REQUESTID id = nextRequest();
        return issued(id, line_->TSPI_lineUnhold(id, callAt(in.byte())));
    }
    case Op::Accept: {
        const DRV_REQUESTID id = nextRequest();
        return issued(id, line_->TSPI_lineAccept(id, callAt(in.byte()), nullptr, 0));
    }
    case Op::BlindTransfer:
        // The provider refuses it without asking the line; the arguments are
        // read so that the seeds keep their meaning.
        callAt(in.byte());
        wideDigits(in);
        return;
    case Op::CallQuery:
        return callQuery(in);
    case Op::LineQuery:
        return lineQuery(in);
    case Op::Reopen:
        return reopen();
    case Op::StatusMessages: {
        const DWORD lineStates = in.dword();
        const DWORD addressStates = in.dword();
        // Answers at once and has no request id, so nothing is reported to the oracle; the return
        // value is not checked, whatever the masks are.
        line_->TSPI_lineSetStatusMessages(hdLine_, lineStates, addressStates);
        return;
    }
    case Op::CallSettings: {
        const HDRVCALL call = callAt(in.byte());
        const DWORD mediaMode = in.dword();
        const DWORD appSpecific = in.dword();
        line_->TSPI_lineSetMediaMode(call, mediaMode);
        line_->TSPI_lineSetAppSpecific(call, appSpecific);
        return;
    }
    case Op::AddressID: {
        const auto digits = wideDigits(in);
        DWORD addressID = 0;
        // The size is in bytes and includes the terminating zero: "100" gives 3 * 2 + 2 = 8.
        line_->TSPI_lineGetAddressID(hdLine_, &addressID, LINEADDRESSMODE_DIALABLEADDR,
                                     digits.c_str(), static_cast<DWORD>(digits.size() * 2 + 2));
        return;
    }
    }
}

void LineSession::callQuery(FuzzInput& in)
{
    const HDRVCALL call = callAt(in.byte());
    const std::uint8_t which = in.byte();
    // Sizes run from 0 to 2047, so structures too small for their fixed part are asked for as
    // well; 5000 becomes 904. The size is read for every kind of query, also for the address ID,
    // which does not use it, so that each takes the same four bytes.
    const DWORD size = in.word() % 2048;
    switch (which % 4) {
    case 0:
        // The offsets given to the probe locate the Size field of each variable part; in TAPI
        // structures the matching Offset field follows it directly.
        StructProbe::run(size, {offsetof(LINECALLSTATUS, dwDevSpecificSize)}, [&](void* memory) {
            return line_->getCallStatus(call, static_cast<LPLINECALLSTATUS>(memory));
        });
        return;
    case 1:
        // Every variable part of the structure but TAPI's own (the
        // application's name, displayable address, called party and
        // comment keep the caller's values), listed from the structure
        // itself rather than taken from the call's table of the fields it
        // fills, so that a text filled into a wrong field cannot leave the
        // right one unchecked.
        StructProbe::run(
            size,
            {offsetof(LINECALLINFO, dwCallerIDSize), offsetof(LINECALLINFO, dwCallerIDNameSize),
             offsetof(LINECALLINFO, dwCalledIDSize), offsetof(LINECALLINFO, dwCalledIDNameSize),
             offsetof(LINECALLINFO, dwConnectedIDSize),
             offsetof(LINECALLINFO, dwConnectedIDNameSize),
             offsetof(LINECALLINFO, dwRedirectionIDSize),
             offsetof(LINECALLINFO, dwRedirectionIDNameSize),
             offsetof(LINECALLINFO, dwRedirectingIDSize),
             offsetof(LINECALLINFO, dwRedirectingIDNameSize), offsetof(LINECALLINFO, dwDisplaySize),
             offsetof(LINECALLINFO, dwUserUserInfoSize),
             offsetof(LINECALLINFO, dwHighLevelCompSize),
             offsetof(LINECALLINFO, dwLowLevelCompSize), offsetof(LINECALLINFO, dwChargingInfoSize),
             offsetof(LINECALLINFO, dwTerminalModesSize),
             offsetof(LINECALLINFO, dwDevSpecificSize)},
            [&](void* memory) {
                return line_->getCallInfo(call, static_cast<LPLINECALLINFO>(memory));
            });
        return;
    case 2: {
        DWORD addressID = 0;
        line_->getCallAddressID(call, &addressID);
        return;
    }
    default:
        StructProbe::run(size, {offsetof(VARSTRING, dwStringSize)}, [&](void* memory) {
            return line_->TSPI_lineGetID(hdLine_, 0, call, LINECALLSELECT_CALL,
                                         static_cast<LPVARSTRING>(memory), kCommClass, nullptr);
        });
        return;
    }
}

void LineSession::lineQuery(FuzzInput& in)
{
    const std::uint8_t which = in.byte();
    // The constructor adds one address, so 1 asks for an address beyond it.
    const DWORD addressID = in.byte() % 2;
    const DWORD size = in.word() % 2048;
    const DWORD version = TspLine::kTspiVersion;
    switch (which % 6) {
    case 0:
        StructProbe::run(
            size,
            {offsetof(LINEDEVCAPS, dwProviderInfoSize), offsetof(LINEDEVCAPS, dwSwitchInfoSize),
             offsetof(LINEDEVCAPS, dwLineNameSize), offsetof(LINEDEVCAPS, dwTerminalCapsSize),
             offsetof(LINEDEVCAPS, dwTerminalTextSize), offsetof(LINEDEVCAPS, dwDevSpecificSize)},
            [&](void* memory) {
                // The capabilities are asked for by device ID, not through hdLine_, as TAPI may do
                // before it opens a line.
                return line_->TSPI_lineGetDevCaps(0, version, 0,
                                                  static_cast<LPLINEDEVCAPS>(memory));
            });
        return;
    case 1:
        StructProbe::run(size,
                         {offsetof(LINEDEVSTATUS, dwTerminalModesSize),
                          offsetof(LINEDEVSTATUS, dwDevSpecificSize)},
                         [&](void* memory) {
                             return line_->TSPI_lineGetLineDevStatus(
                                 hdLine_, static_cast<LPLINEDEVSTATUS>(memory));
                         });
        return;
    case 2:
        StructProbe::run(
            size,
            {offsetof(LINEADDRESSCAPS, dwAddressSize), offsetof(LINEADDRESSCAPS, dwDevSpecificSize),
             offsetof(LINEADDRESSCAPS, dwCompletionMsgTextSize)},
            [&](void* memory) {
                return line_->TSPI_lineGetAddressCaps(0, addressID, version, 0,
                                                      static_cast<LPLINEADDRESSCAPS>(memory));
            });
        return;
    case 3:
        StructProbe::run(size,
                         {offsetof(LINEADDRESSSTATUS, dwForwardSize),
                          offsetof(LINEADDRESSSTATUS, dwTerminalModesSize),
                          offsetof(LINEADDRESSSTATUS, dwDevSpecificSize)},
                         [&](void* memory) {
                             return line_->TSPI_lineGetAddressStatus(
                                 hdLine_, addressID, static_cast<LPLINEADDRESSSTATUS>(memory));
                         });
        return;
    default: {
        // Remainders 4 and 5 share this case: which = 10 asks for the line's own class, 11 for the
        // port's. The null call handle goes with LINECALLSELECT_LINE, where the line handle alone
        // makes the selection.
        const WCHAR* deviceClass = which % 6 == 4 ? kLineClass : kCommClass;
        StructProbe::run(size, {offsetof(VARSTRING, dwStringSize)}, [&](void* memory) {
            return line_->TSPI_lineGetID(hdLine_, addressID, HDRVCALL{}, LINECALLSELECT_LINE,
                                         static_cast<LPVARSTRING>(memory), deviceClass, nullptr);
        });
        return;
    }
    }
}
