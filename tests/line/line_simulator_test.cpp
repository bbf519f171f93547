// The provider's line end to end: the native product library loaded as the
// telephony service loads it, driven through its exported TSPI functions,
// with the telephone simulator on a pseudo-terminal as COM1 of a prefix
// made for the test.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/line/library_desk.h"
#include "tests/line/tapi_recorder.h"
#include "tools/simulator/phone_simulator.h"

using namespace linetest;
using namespace std::chrono_literals;

namespace {

// TSPI versions carry the major number in the high word and the minor in the low word, so
// 0x00020000 is 2.0.
constexpr DWORD kVersion = 0x00020000;
const HTAPILINE kTapiLine = reinterpret_cast<HTAPILINE>(0x4001);

// Handles for the calls that TAPI itself asks for: tapiCall(2) is 0x5002. Calls the telephone
// announces go by TapiRecorder::tapiHandle(n) instead, counted separately, so tapiCall(1) and
// tapiHandle(1) are two different calls within one test.
HTAPICALL tapiCall(std::uintptr_t n)
{
    return reinterpret_cast<HTAPICALL>(0x5000 + n);
}

TapiRecorder& tapi()
{
    return TapiRecorder::instance();
}

// The library with one line open on the simulated telephone.
class SimulatedLine : public ::testing::Test {
protected:
    // Pacing sends the telephone's bytes at the line's speed, 9600 baud.
    void start(const std::string& firmware = "3.5", bool pacing = false)
    {
        zk2::sim::SimulatorOptions options;
        options.pacing = pacing;
        options.answerDelay = 1ms;
        options.remoteAnswerDelay = 50ms;
        options.firmware = firmware;
        // The conference test depends on this value: setting up a conference there must send
        // "AT$CAL3".
        options.conferenceSuffix = "3";
        // A fatal failure inside a helper only leaves that helper. It is passed on here, and each
        // test wraps start() in the same way, so that no test goes on without an open line.
        ASSERT_NO_FATAL_FAILURE(desk_.start(options));
        ASSERT_EQ(t_.lineOpen(0, kTapiLine, &hdLine_, kVersion, &TapiRecorder::lineEvent), 0);
        ASSERT_NE(hdLine_, HDRVLINE{});
        // The open is done once the telephone reports its events.
        ASSERT_TRUE(sim_->waitForCommand("AT$STA1", 2s));
        // Seeing the command arrive is not enough: the telephone's output has to run dry as well,
        // so that what it sends during the open does not mix with what a test provokes next.
        ASSERT_TRUE(sim_->waitForOutputDrained(2s));
        ASSERT_TRUE(sim_->statusOn());
    }

    // Waits until TAPI has seen the call reach the state.
    bool reaches(HTAPICALL htCall, DWORD state)
    {
        // Searches everything recorded so far, so a state the call has already left counts too.
        // That suits short-lived states such as DIALTONE, but it does not prove where the call
        // stands now; for that use stateOf or lastStateOf.
        return tapi().waitFor([&](const std::vector<TapiRecord>& records) {
            for (const TapiRecord& r : records) {
                if (!r.completion && r.message == LINE_CALLSTATE && r.htCall == htCall &&
                    r.param1 == state)
                    return true;
            }
            return false;
        });
    }

    // The states TAPI has seen for the call, in order.
    std::vector<DWORD> statesOf(HTAPICALL htCall)
    {
        // Takes the records as they are, without waiting. Call it after reaches() has seen the
        // last state expected, or the list may still be short.
        std::vector<DWORD> states;
        for (const TapiRecord& r : messagesOf(tapi().records(), LINE_CALLSTATE)) {
            if (r.htCall == htCall)
                states.push_back(static_cast<DWORD>(r.param1));
        }
        return states;
    }

    LONG completion(DRV_REQUESTID requestID)
    {
        // Starts at 1, which is neither success (0) nor a LINEERR code (negative), so the initial
        // value cannot pass for either outcome.
        LONG result = 1;
        EXPECT_TRUE(tapi().waitForCompletion(requestID, result)) << "request " << requestID;
        return result;
    }

    // The n-th call the telephone announced (from 1), once it is announced.
    HDRVCALL announced(std::size_t n) { return tapi().waitForAnnounced(n); }

    LINECALLINFO callInfo(HDRVCALL hdCall)
    {
        // Only the fixed part of the structure is offered, with no room behind it for strings.
        // Tests can therefore check fields such as dwCallID and dwCallerIDFlags, but not the
        // caller's number or name as text.
        LINECALLINFO info{};
        info.dwTotalSize = sizeof info;
        EXPECT_EQ(t_.lineGetCallInfo(hdCall, &info), 0);
        return info;
    }

    DWORD stateOf(HDRVCALL hdCall)
    {
        // Asks the library for its current view of the call, whereas reaches and statesOf look at
        // the messages TAPI was sent.
        LINECALLSTATUS status{};
        status.dwTotalSize = sizeof status;
        EXPECT_EQ(t_.lineGetCallStatus(hdCall, &status), 0);
        return status.dwCallState;
    }

    // An incoming call from 0815, answered; its hdCall. It is the n-th
    // announced call.
    HDRVCALL answeredCall(std::size_t n, DRV_REQUESTID requestID)
    {
        // The checks in here are EXPECTs because GoogleTest's ASSERT macros need a function that
        // returns void. After a failure the helper carries on and may return a null handle.
        const int reference = sim_->ring("0815", "Meier");
        EXPECT_GE(reference, 0);
        const HDRVCALL hdCall = announced(n);
        EXPECT_TRUE(reaches(TapiRecorder::tapiHandle(n), LINECALLSTATE_OFFERING));
        // An asynchronous TSPI function returns its request ID once it has accepted the request.
        // Whether the request succeeded comes only with the completion, so both are checked.
        EXPECT_EQ(t_.lineAnswer(requestID, hdCall, nullptr, 0), LONG(requestID));
        EXPECT_EQ(completion(requestID), 0);
        EXPECT_TRUE(reaches(TapiRecorder::tapiHandle(n), LINECALLSTATE_CONNECTED));
        return hdCall;
    }

    // A consultation call from the connected call, dialled to 200 and
    // answered there; its hdCall.
    HDRVCALL connectedConsultation(HDRVCALL hdCall, DRV_REQUESTID requestID)
    {
        // Uses two request IDs, the given one for the setup and the next for the dialling: with 52
        // it takes 52 and 53, and the caller goes on at 54. The new call is always tapiCall(2), so
        // a test can use this helper for one consultation only.
        HDRVCALL consult{};
        EXPECT_EQ(t_.lineSetupTransfer(requestID, hdCall, tapiCall(2), &consult, nullptr),
                  LONG(requestID));
        EXPECT_EQ(completion(requestID), 0);
        EXPECT_TRUE(reaches(tapiCall(2), LINECALLSTATE_DIALTONE));
        const auto digits = wide(L"200");
        EXPECT_EQ(t_.lineDial(requestID + 1, consult, digits.c_str(), 0), LONG(requestID + 1));
        EXPECT_EQ(completion(requestID + 1), 0);
        EXPECT_TRUE(reaches(tapiCall(2), LINECALLSTATE_CONNECTED));
        return consult;
    }

    // Must stay the first member, because the references below bind to parts of it. sim_ refers to
    // the unique_ptr itself and not to the simulator in it, so it stays valid when the desk puts a
    // simulator there later.
    LibraryDesk desk_;
    Tspi& t_ = desk_.tspi;
    std::unique_ptr<zk2::sim::PhoneSimulator>& sim_ = desk_.sim;
    HDRVLINE& hdLine_ = desk_.line;
};

}  // namespace

TEST_F(SimulatedLine, IncomingCallWithCallerIDIsAnsweredAndHungUpByTheCaller)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const HDRVCALL hdCall = answeredCall(1, 11);
    EXPECT_TRUE(sim_->waitForCommand("AT$ANS0", 2s));
    const auto records = tapi().records();
    const std::string order = describe(records);
    // rfind with position 0 can match only at the very start, which makes this a prefix check: the
    // order of the first messages is fixed, while whatever follows them is left open.
    EXPECT_EQ(order.rfind("LINEDEVSTATE(0x2,1,1) NEWCALL LINEDEVSTATE(0x800,0,0) CALLSTATE(0x2) "
                          "CALLINFO(0x8000) CALLINFO(0x8000)",
                          0),
              0u)
        << order;
    const LINECALLINFO info = callInfo(hdCall);
    EXPECT_EQ(info.dwCallerIDFlags, DWORD(LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME));
    // dwCallID is the telephone's own reference for the call. The first call gets 0, the same
    // digit that ends "AT$ANS0" and that hangup(0) takes.
    EXPECT_EQ(info.dwCallID, 0u);

    sim_->hangup(0);
    EXPECT_TRUE(reaches(TapiRecorder::tapiHandle(1), LINECALLSTATE_IDLE));
    // The whole list is compared, so an extra or repeated state fails the test too. ACCEPTED
    // appears although TAPI only asked for lineAnswer.
    EXPECT_EQ(
        statesOf(TapiRecorder::tapiHandle(1)),
        (std::vector<DWORD>{LINECALLSTATE_OFFERING, LINECALLSTATE_ACCEPTED, LINECALLSTATE_CONNECTED,
                            LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE}));
    EXPECT_EQ(t_.lineCloseCall(hdCall), 0);
}

TEST_F(SimulatedLine, OutgoingCallThroughDialToneAndRingbackIsDroppedHere)
{
    ASSERT_NO_FATAL_FAILURE(start());
    HDRVCALL hdCall{};
    const auto digits = wide(L"200");
    ASSERT_EQ(t_.lineMakeCall(21, hdLine_, tapiCall(1), &hdCall, digits.c_str(), 0, nullptr), 21);
    EXPECT_TRUE(sim_->waitForCommand("AT$CAL200", 2s));
    EXPECT_EQ(completion(21), 0);
    ASSERT_TRUE(reaches(tapiCall(1), LINECALLSTATE_CONNECTED));
    EXPECT_EQ(
        statesOf(tapiCall(1)),
        (std::vector<DWORD>{LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING,
                            LINECALLSTATE_RINGBACK, LINECALLSTATE_CONNECTED}));
    EXPECT_EQ(callInfo(hdCall).dwCallID, 0u);

    EXPECT_EQ(t_.lineDrop(22, hdCall, nullptr, 0), 22);
    // Read without waiting: the completion of a drop has to be there by the time lineDrop returns,
    // before the telephone has confirmed the release.
    EXPECT_EQ(tapi().completionsOf(22), std::vector<LONG>{0});
    EXPECT_TRUE(sim_->waitForCommand("AT$REL0", 2s));
    EXPECT_TRUE(reaches(tapiCall(1), LINECALLSTATE_IDLE));
    EXPECT_EQ(t_.lineCloseCall(hdCall), 0);
    EXPECT_EQ(t_.lineGetCallInfo(hdCall, nullptr), LINEERR_OPERATIONFAILED);
}

TEST_F(SimulatedLine, OutgoingCallZeroKeepsItsReferenceWhenCallOneIsOffered)
{
    ASSERT_NO_FATAL_FAILURE(start("3.5", true));
    HDRVCALL outgoing{};
    const auto digits = wide(L"200");
    ASSERT_EQ(t_.lineMakeCall(25, hdLine_, tapiCall(1), &outgoing, digits.c_str(), 0, nullptr), 25);
    EXPECT_EQ(completion(25), 0);
    ASSERT_TRUE(reaches(tapiCall(1), LINECALLSTATE_CONNECTED));
    EXPECT_EQ(callInfo(outgoing).dwCallID, 0u);

    // Reference 0 is taken by the outgoing call, so the telephone gives the new one 1. It is still
    // the first announced call, since a call made by TAPI is not announced to it; hence
    // announced(1) and tapiHandle(1).
    ASSERT_EQ(sim_->ring("0815", "Meier"), 1);
    const HDRVCALL offered = announced(1);
    ASSERT_NE(offered, HDRVCALL{});
    ASSERT_TRUE(reaches(TapiRecorder::tapiHandle(1), LINECALLSTATE_OFFERING));
    EXPECT_EQ(callInfo(offered).dwCallID, 1u);
    EXPECT_EQ(callInfo(outgoing).dwCallID, 0u);

    // The far end of call 0 hangs up: "REL0" reaches call 0 alone.
    sim_->hangup(0);
    EXPECT_TRUE(reaches(tapiCall(1), LINECALLSTATE_IDLE));
    // Asked only after call 0 went idle, when the release has been handled. A release applied to
    // the wrong call, or to both, would show here.
    EXPECT_EQ(stateOf(offered), DWORD(LINECALLSTATE_OFFERING));
}

TEST_F(SimulatedLine, OfferedCallIsRedirected)
{
    ASSERT_NO_FATAL_FAILURE(start());
    sim_->ring("0815");
    const HDRVCALL hdCall = announced(1);
    ASSERT_TRUE(reaches(TapiRecorder::tapiHandle(1), LINECALLSTATE_OFFERING));
    const auto digits = wide(L"300");
    EXPECT_EQ(t_.lineRedirect(31, hdCall, digits.c_str(), 0), 31);
    // The command joins the call's reference and the target without a separator: "0" for the
    // offered call, then "300".
    EXPECT_TRUE(sim_->waitForCommand("AT$RED0300", 2s));
    EXPECT_EQ(completion(31), 0);
    EXPECT_TRUE(reaches(TapiRecorder::tapiHandle(1), LINECALLSTATE_IDLE));
}

TEST_F(SimulatedLine, SwapHoldBetweenTwoCalls)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const HDRVCALL first = answeredCall(1, 41);
    const HDRVCALL second = answeredCall(2, 42);
    EXPECT_TRUE(sim_->waitForCommand("AT$ALT", 2s));
    // TAPI has asked for no hold so far: answering the second call beside a connected one is what
    // puts the first on hold.
    ASSERT_TRUE(reaches(TapiRecorder::tapiHandle(1), LINECALLSTATE_ONHOLDPENDTRANSFER));

    EXPECT_EQ(t_.lineSwapHold(43, second, first), 43);
    EXPECT_TRUE(sim_->waitForCommand("AT$ALT", 2s));
    EXPECT_EQ(completion(43), 0);
    // reaches() would not do here, because the first call was already CONNECTED before the swap
    // and that old message would satisfy it. The last state of both calls is compared within one
    // snapshot of the records.
    EXPECT_TRUE(tapi().waitFor([&](const std::vector<TapiRecord>& records) {
        return lastStateOf(records, TapiRecorder::tapiHandle(1)) == LINECALLSTATE_CONNECTED &&
               lastStateOf(records, TapiRecorder::tapiHandle(2)) ==
                   LINECALLSTATE_ONHOLDPENDTRANSFER;
    }));
    EXPECT_EQ(stateOf(first), DWORD(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(stateOf(second), DWORD(LINECALLSTATE_ONHOLDPENDTRANSFER));
}

TEST_F(SimulatedLine, ConsultationCallAndTransfer)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const HDRVCALL held = answeredCall(1, 51);
    const HDRVCALL consult = connectedConsultation(held, 52);
    EXPECT_EQ(stateOf(held), DWORD(LINECALLSTATE_ONHOLDPENDTRANSFER));
    EXPECT_EQ(callInfo(held).dwCallID, 0u);
    EXPECT_EQ(callInfo(consult).dwCallID, 1u);

    HDRVCALL unused{};
    // A plain transfer creates no third call, so TAPI passes a null handle and the output stays
    // unused. Both existing calls end as IDLE once the telephone has joined the two parties.
    EXPECT_EQ(
        t_.lineCompleteTransfer(54, held, consult, HTAPICALL{}, &unused, LINETRANSFERMODE_TRANSFER),
        54);
    EXPECT_TRUE(sim_->waitForCommand("AT$TRA", 2s));
    EXPECT_EQ(completion(54), 0);
    EXPECT_TRUE(reaches(TapiRecorder::tapiHandle(1), LINECALLSTATE_IDLE));
    EXPECT_TRUE(reaches(tapiCall(2), LINECALLSTATE_IDLE));
}

TEST_F(SimulatedLine, ConferenceSetUpAndAddedTo)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const HDRVCALL held = answeredCall(1, 61);
    const HDRVCALL consult = connectedConsultation(held, 62);

    HDRVCALL conference{};
    // In conference mode the same function creates a third call, which needs its own TAPI handle,
    // tapiCall(3), and an output for its hdCall.
    EXPECT_EQ(t_.lineCompleteTransfer(64, held, consult, tapiCall(3), &conference,
                                      LINETRANSFERMODE_CONFERENCE),
              64);
    EXPECT_TRUE(sim_->waitForCommand("AT$CAL3", 2s));
    EXPECT_EQ(completion(64), 0);
    ASSERT_TRUE(reaches(tapiCall(3), LINECALLSTATE_CONNECTED));
    EXPECT_EQ(callInfo(conference).dwCallID, 9u);
    // Waiting for this state first guarantees that the loop below finds at least one CONFERENCED
    // message; with none it would pass without checking anything.
    ASSERT_TRUE(reaches(tapiCall(2), LINECALLSTATE_CONFERENCED));
    for (const TapiRecord& r : messagesOf(tapi().records(), LINE_CALLSTATE)) {
        if (r.param1 == LINECALLSTATE_CONFERENCED) {
            // For CONFERENCED the second parameter carries TAPI's handle of the conference the
            // call has joined, not the party's own handle.
            EXPECT_EQ(r.param2, reinterpret_cast<DWORD_PTR>(tapiCall(3)));
        }
    }

    // A further party: a consultation call from the conference, then added.
    HDRVCALL added{};
    // The conference takes the part of the held call here: it goes to ONHOLDPENDCONF while the new
    // party is dialled, and adding that party ends the hold.
    EXPECT_EQ(t_.linePrepareAddToConference(65, conference, tapiCall(4), &added, nullptr), 65);
    EXPECT_EQ(completion(65), 0);
    EXPECT_TRUE(reaches(tapiCall(3), LINECALLSTATE_ONHOLDPENDCONF));
    const auto digits = wide(L"300");
    EXPECT_EQ(t_.lineDial(66, added, digits.c_str(), 0), 66);
    EXPECT_EQ(completion(66), 0);
    ASSERT_TRUE(reaches(tapiCall(4), LINECALLSTATE_CONNECTED));
    EXPECT_EQ(t_.lineAddToConference(67, conference, added), 67);
    EXPECT_EQ(completion(67), 0);
    EXPECT_TRUE(reaches(tapiCall(4), LINECALLSTATE_CONFERENCED));
    EXPECT_TRUE(reaches(tapiCall(3), LINECALLSTATE_CONNECTED));
}

TEST_F(SimulatedLine, RequestTheTelephoneRejects)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // A party that never answers keeps the outgoing call in RINGBACK, the state in which further
    // digits are refused.
    sim_->setRemoteParty("999", zk2::sim::RemoteBehaviour::NoAnswer);
    HDRVCALL hdCall{};
    const auto number = wide(L"999");
    ASSERT_EQ(t_.lineMakeCall(71, hdLine_, tapiCall(1), &hdCall, number.c_str(), 0, nullptr), 71);
    ASSERT_TRUE(reaches(tapiCall(1), LINECALLSTATE_RINGBACK));
    // Digits while the far end rings do not fit: "REJ000CAL".
    const auto digits = wide(L"5");
    EXPECT_EQ(t_.lineDial(72, hdCall, digits.c_str(), 0), 72);
    EXPECT_EQ(completion(72), LINEERR_OPERATIONFAILED);
    // The rejection fails request 72 alone; the call it was meant for goes on ringing.
    EXPECT_EQ(stateOf(hdCall), DWORD(LINECALLSTATE_RINGBACK));
}

TEST_F(SimulatedLine, ClosingACallWhoseRequestIsPending)
{
    ASSERT_NO_FATAL_FAILURE(start());
    // With the telephone silent, no answer can settle request 81 or give the call a reference, so
    // both are still open when TAPI closes the call.
    sim_->setSilent(true);
    HDRVCALL hdCall{};
    const auto digits = wide(L"200");
    ASSERT_EQ(t_.lineMakeCall(81, hdLine_, tapiCall(1), &hdCall, digits.c_str(), 0, nullptr), 81);
    EXPECT_TRUE(sim_->waitForCommand("AT$CAL200", 2s));
    EXPECT_EQ(t_.lineCloseCall(hdCall), 0);
    // Read without waiting, since the close itself has to fail the pending request before it
    // returns.
    EXPECT_EQ(tapi().completionsOf(81), std::vector<LONG>{LINEERR_OPERATIONFAILED});
    // The telephone never named the call: there is no reference to release.
    EXPECT_FALSE(sim_->waitForCommand("AT$REL0", 300ms));
    // The missing structure is reported ahead of the closed handle. With a real structure, as
    // below, the same handle gives LINEERR_INVALCALLHANDLE.
    EXPECT_EQ(t_.lineGetCallStatus(hdCall, nullptr), LINEERR_OPERATIONFAILED);
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    EXPECT_EQ(t_.lineGetCallStatus(hdCall, &status), LINEERR_INVALCALLHANDLE);
}

TEST_F(SimulatedLine, FirmwareBetweenThreeAndThreeFiveOffersNoConference)
{
    ASSERT_NO_FATAL_FAILURE(start("3.2"));
    LINEADDRESSCAPS caps{};
    caps.dwTotalSize = sizeof caps;
    ASSERT_EQ(t_.lineGetAddressCaps(0, 0, kVersion, 0, &caps), 0);
    // The conference mode must be missing from the capabilities as well as refused on request, so
    // that TAPI is not offered something the line then turns down.
    EXPECT_EQ(caps.dwTransferModes, DWORD(LINETRANSFERMODE_TRANSFER));
    EXPECT_EQ(describe(messagesOf(tapi().records(), LINE_ADDRESSSTATE)), "ADDRESSSTATE(0,0x100)");

    const HDRVCALL held = answeredCall(1, 91);
    const HDRVCALL consult = connectedConsultation(held, 92);
    HDRVCALL conference{};
    EXPECT_EQ(t_.lineCompleteTransfer(94, held, consult, tapiCall(3), &conference,
                                      LINETRANSFERMODE_CONFERENCE),
              LINEERR_OPERATIONUNAVAIL);
    // An error returned directly ends the request at once; a completion for ID 94 on top of it
    // would settle it twice.
    EXPECT_TRUE(tapi().completionsOf(94).empty());
}

// TAPI's threads ask and set while the telephone rings, is answered and
// hung up again and again; run under ThreadSanitizer this shows the line's
// lock covers every path.
TEST_F(SimulatedLine, RequestsAndQueriesWhileTheTelephoneReports)
{
    ASSERT_NO_FATAL_FAILURE(start());
    std::atomic<bool> done{false};
    std::vector<std::thread> askers;
    for (int t = 0; t < 3; ++t) {
        askers.emplace_back([&, t] {
            while (!done.load()) {
                LINEDEVSTATUS status{};
                status.dwTotalSize = sizeof status;
                t_.lineGetLineDevStatus(hdLine_, &status);
                // These structures are followed by variable-length data, so each buffer is larger
                // than the bare structure and dwTotalSize states its full size.
                std::vector<unsigned char> caps(600);
                reinterpret_cast<LINEDEVCAPS*>(caps.data())->dwTotalSize = 600;
                t_.lineGetDevCaps(0, kVersion, 0, reinterpret_cast<LINEDEVCAPS*>(caps.data()));
                // The count grows while the main thread rings. Each pass also covers the calls
                // that are already idle, whose handles stay valid because this test closes none of
                // them. Results are ignored, as the call may be in any state at that moment.
                for (std::size_t n = 1; n <= tapi().announcedCount(); ++n) {
                    const HDRVCALL call = tapi().announcedCall(n);
                    std::vector<unsigned char> info(1000);
                    reinterpret_cast<LINECALLINFO*>(info.data())->dwTotalSize = 1000;
                    t_.lineGetCallInfo(call, reinterpret_cast<LINECALLINFO*>(info.data()));
                    // Each thread writes its own number, 0 to 2, into the same calls, so writers
                    // compete with each other as well as with the readers.
                    t_.lineSetAppSpecific(call, static_cast<DWORD>(t));
                }
                std::this_thread::sleep_for(1ms);
            }
        });
    }
    // Every round ends its call before the next one rings, so the telephone's reference is 0 each
    // time while n and the request IDs, 101 to 105, move on. Use no ASSERT before the joins:
    // returning with threads still joinable ends the whole program.
    for (std::size_t n = 1; n <= 5; ++n) {
        const HDRVCALL call = answeredCall(n, static_cast<DRV_REQUESTID>(100 + n));
        sim_->hangup(0);
        EXPECT_TRUE(reaches(TapiRecorder::tapiHandle(n), LINECALLSTATE_IDLE));
        EXPECT_EQ(stateOf(call), DWORD(LINECALLSTATE_IDLE));
    }
    done = true;
    for (std::thread& asker : askers)
        asker.join();
}

// The telephone offers its call 0 just before it takes the PC's "AT$CAL" and
// names the outgoing call 1: both calls stay apart.
TEST_F(SimulatedLine, OfferCrossingAMakeCallKeepsBothCallsApart)
{
    ASSERT_NO_FATAL_FAILURE(start());
    sim_->setSilent(true);  // the test speaks for the telephone
    HDRVCALL hdCall{};
    const auto digits = wide(L"202");
    ASSERT_EQ(t_.lineMakeCall(91, hdLine_, tapiCall(1), &hdCall, digits.c_str(), 0, nullptr), 91);
    // The scripted lines must not come before the command is out, so that the outgoing call is
    // already waiting for its reference when the offer arrives.
    ASSERT_TRUE(sim_->waitForCommand("AT$CAL202", 2s));
    // "CAL0" offers the call from 0815 as reference 0 and must leave the waiting call alone.
    // "USE1" then names that waiting call, which completes request 91, and "SPS1" connects it.
    // Sent in one piece, the lines arrive back to back.
    sim_->sendRaw("CAL0OAD0815\r\nUSE1\r\nINF1DAD202\r\nSPS1DAD202\r\n");
    EXPECT_EQ(completion(91), 0);
    EXPECT_TRUE(reaches(tapiCall(1), LINECALLSTATE_CONNECTED));
    EXPECT_TRUE(reaches(TapiRecorder::tapiHandle(1), LINECALLSTATE_OFFERING));
    sim_->sendRaw("REL0CAU0F\r\n");
    EXPECT_TRUE(reaches(TapiRecorder::tapiHandle(1), LINECALLSTATE_IDLE));
    // The release named reference 0, so only the offered call may end. Had the offer's reference
    // gone to the outgoing call, that call would have been released instead.
    EXPECT_EQ(stateOf(hdCall), DWORD(LINECALLSTATE_CONNECTED));
}
