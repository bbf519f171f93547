// The call-feature rules on the situations a ZervalisK2i line goes through:
// a lone call, a transfer being set up, a conference and a call being added
// to it. Expected masks are worked out by hand from the features' meaning.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "call/at_phone_address.h"
#include "call/at_phone_call.h"
#include "call/call_state_rules.h"
#include "tests/call/call_fixtures.h"

namespace {

// One bit per feature, written out as numbers, so the expected masks do not move along with a
// constant in the headers.
constexpr DWORD ADDTOCONF = 0x2, ANSWER = 0x4, COMPLETETRANSF = 0x20, DIAL = 0x40, DROP = 0x80,
                PREPAREADDCONF = 0x10000, REDIRECT = 0x20000, SETMEDIACONTROL = 0x400000,
                SETTERMINAL = 0x800000, SETUPCONF = 0x1000000, SETUPTRANSFER = 0x2000000,
                SWAPHOLD = 0x4000000;

// A ZervalisK2i line with one address; its dwLineFeatures is MAKECALL only.
class AtPhoneLineCalls : public ::testing::Test {
protected:
    // With no SETMEDIACONTROL or SETTERMINAL bit on the line, neither call feature is expected in
    // any fixture test.
    static constexpr DWORD kLineFeatures = LINEFEATURE_MAKECALL;

    TspCall* add(DWORD state) { return addCallInState(address, state); }

    // What the line does after each event: every call's features anew.
    void recompute()
    {
        // The census has to be complete before the first update: what one call may do depends on
        // the states of the others, as the held call shows by gaining SWAPHOLD once the
        // consultation call connects.
        LineCallCensus census;
        census.add(address);
        for (TspCall* call : address.calls())
            updateCallFeatures(*call, &address, kLineFeatures, census, refineAtPhoneCallFeatures);
    }

    AtPhoneAddress address{"100"};
};

TEST_F(AtPhoneLineCalls, LoneCallOffersNothingThatNeedsASecondCall)
{
    struct Case {
        DWORD state;
        DWORD features;
    };
    // SETUPTRANSFER is expected only in CONNECTED and REDIRECT only in OFFERING; ACCEPTED is
    // OFFERING without REDIRECT.
    const Case cases[] = {
        {LINECALLSTATE_CONNECTED, DIAL | DROP | SETUPTRANSFER},
        {LINECALLSTATE_OFFERING, ANSWER | DIAL | DROP | REDIRECT},
        {LINECALLSTATE_ACCEPTED, ANSWER | DIAL | DROP},
        {LINECALLSTATE_DIALTONE, DIAL | DROP},
        {LINECALLSTATE_BUSY, DROP},
        {LINECALLSTATE_RINGBACK, DIAL | DROP},
        {LINECALLSTATE_DISCONNECTED, DROP},
    };
    for (const Case& c : cases) {
        // A fresh address for each case, so the census counts this call alone and not those of
        // earlier rows.
        AtPhoneAddress lone("100");
        TspCall& call = *addCallInState(lone, c.state);
        LineCallCensus census;
        census.add(lone);
        updateCallFeatures(call, &lone, kLineFeatures, census, refineAtPhoneCallFeatures);
        EXPECT_EQ(call.callFeatures(), c.features) << std::hex << c.state;
    }
}

TEST_F(AtPhoneLineCalls, IdleCallOffersNothing)
{
    TspCall* call = add(LINECALLSTATE_IDLE);
    recompute();
    EXPECT_EQ(call->callFeatures(), 0u);
}

TEST_F(AtPhoneLineCalls, TransferHoldWithConsultationCall)
{
    TspCall* held = add(LINECALLSTATE_ONHOLDPENDTRANSFER);
    TspCall* consult = add(LINECALLSTATE_DIALTONE);
    recompute();
    EXPECT_EQ(held->callFeatures(), 0u);
    EXPECT_EQ(consult->callFeatures(), DIAL | DROP);

    consult->setCallState(LINECALLSTATE_RINGBACK);
    recompute();
    EXPECT_EQ(held->callFeatures(), 0u);
    EXPECT_EQ(consult->callFeatures(), ADDTOCONF | COMPLETETRANSF | DIAL | DROP);

    // The consultation call answered: the transfer completes from it, and the
    // two calls can be swapped.
    consult->setCallState(LINECALLSTATE_CONNECTED);
    recompute();
    EXPECT_EQ(held->callFeatures(), SWAPHOLD);
    // Against RINGBACK, ADDTOCONF is gone and SWAPHOLD and PREPAREADDCONF have come in; the held
    // call offers the swap from its side too.
    EXPECT_EQ(consult->callFeatures(), SWAPHOLD | PREPAREADDCONF | DROP | DIAL | COMPLETETRANSF);
}

TEST_F(AtPhoneLineCalls, ConferenceAndItsMembers)
{
    TspCall* conference = add(LINECALLSTATE_CONNECTED);
    TspCall* first = add(LINECALLSTATE_CONFERENCED);
    TspCall* second = add(LINECALLSTATE_CONFERENCED);
    recompute();
    // The conference can be dropped or prepared for one more party; its
    // members are only dropped with it.
    EXPECT_EQ(conference->callFeatures(), DROP | PREPAREADDCONF);
    EXPECT_EQ(first->callFeatures(), 0u);
    EXPECT_EQ(second->callFeatures(), 0u);
}

TEST_F(AtPhoneLineCalls, AddingToAConference)
{
    TspCall* conference = add(LINECALLSTATE_ONHOLDPENDCONF);
    // Nothing is asserted on the two members; they are here for what they add to the census.
    add(LINECALLSTATE_CONFERENCED);
    add(LINECALLSTATE_CONFERENCED);
    TspCall* consult = add(LINECALLSTATE_DIALTONE);
    recompute();
    EXPECT_EQ(conference->callFeatures(), DROP);
    EXPECT_EQ(consult->callFeatures(), DIAL | DROP);

    // The consultation call found the other party busy: back to the conference.
    consult->setCallState(LINECALLSTATE_BUSY);
    recompute();
    EXPECT_EQ(conference->callFeatures(), ADDTOCONF | DIAL | DROP | SWAPHOLD);
    EXPECT_EQ(consult->callFeatures(), DROP);

    consult->setCallState(LINECALLSTATE_CONNECTED);
    recompute();
    // Once the consultation call connects, both sides offer ADDTOCONF, and the conference loses
    // the DIAL and SWAPHOLD it had at BUSY.
    EXPECT_EQ(conference->callFeatures(), ADDTOCONF | DROP);
    EXPECT_EQ(consult->callFeatures(), ADDTOCONF | DIAL | DROP | PREPAREADDCONF | SETUPTRANSFER);
}

// An address that claims every call feature, with address features chosen
// per case, to see what the line and address features take away.
class OpenAddress : public TspAddress {
public:
    explicit OpenAddress(DWORD addressFeatures)
        : TspAddress("1")
    {
        // With every bit set here, a call feature can be missing only because of the call's state,
        // the line features or the address features, not for lack of this capability.
        capabilities().dwCallFeatures = 0xFFFFFFFF;
        capabilities().dwAddressFeatures = addressFeatures;
    }
};

TEST(CallFeatureRules, LineAndAddressFeaturesLimitWhatACallOffers)
{
    struct Case {
        DWORD lineFeatures;
        DWORD addressFeatures;
        DWORD kept;  // of SETMEDIACONTROL, SETTERMINAL, SETUPCONF
    };
    const DWORD all =
        LINEADDRFEATURE_SETMEDIACONTROL | LINEADDRFEATURE_SETTERMINAL | LINEADDRFEATURE_SETUPCONF;
    const DWORD line = LINEFEATURE_SETMEDIACONTROL | LINEFEATURE_SETTERMINAL;
    // SETMEDIACONTROL and SETTERMINAL have to be granted by both line and address, SETUPCONF by
    // the address alone: line features of 0 still leave SETUPCONF, address features of 0 leave
    // none of the three.
    const Case cases[] = {
        {line, all, SETMEDIACONTROL | SETTERMINAL | SETUPCONF},
        {0, all, SETUPCONF},
        {LINEFEATURE_SETTERMINAL, all, SETTERMINAL | SETUPCONF},
        {line, LINEADDRFEATURE_SETMEDIACONTROL, SETMEDIACONTROL},
        {line, LINEADDRFEATURE_SETUPCONF, SETUPCONF},
        {line, 0, 0},
    };
    for (const Case& c : cases) {
        OpenAddress address(c.addressFeatures);
        AtPhoneCall call(0);
        call.setCallState(LINECALLSTATE_CONNECTED);
        // Written by hand as one call in use, in state CONNECTED, because the call is never added
        // to the address.
        const LineCallCensus lone{1, LINECALLSTATE_CONNECTED};
        // The null refinement leaves out the last step, so the result comes from the general rules
        // alone.
        updateCallFeatures(call, &address, c.lineFeatures, lone, nullptr);
        EXPECT_EQ(call.callFeatures() & (SETMEDIACONTROL | SETTERMINAL | SETUPCONF), c.kept)
            << std::hex << c.lineFeatures << " " << c.addressFeatures;
    }
}

TEST(CallFeatureRules, StateWithoutBaseFeaturesKeepsItsFeaturesWithinTheAddress)
{
    OpenAddress address(0);
    AtPhoneCall call(0);
    call.setCallState(LINECALLSTATE_SPECIALINFO);
    // SPECIALINFO brings no features of its own, so those set here stay as the starting point:
    // 0x8000C0 goes in, and 0xC0 comes out because neither line nor address grants SETTERMINAL.
    call.setCallFeatures(DIAL | DROP | SETTERMINAL);
    updateCallFeatures(call, &address, 0, LineCallCensus{}, nullptr);
    EXPECT_EQ(call.callFeatures(), DIAL | DROP);
}

TEST(CallFeatureRules, CallWithoutAddressOffersNothingAndRefinementRunsLast)
{
    AtPhoneCall call(0);
    call.setCallState(LINECALLSTATE_CONNECTED);
    bool refined = false;
    // Full line features cannot make up for the missing address. The refinement sees 0, sets DROP,
    // and DROP is still there at the end, so nothing overrides it afterwards.
    updateCallFeatures(call, nullptr, 0xFFFFFFFF, LineCallCensus{1, LINECALLSTATE_CONNECTED},
                       [&](TspCall& c, const LineCallCensus& census) {
                           refined = true;
                           EXPECT_EQ(c.callFeatures(), 0u);
                           EXPECT_EQ(census.callsInUse, 1u);
                           c.setCallFeatures(DROP);
                       });
    EXPECT_TRUE(refined);
    EXPECT_EQ(call.callFeatures(), DROP);
}

TEST(LineCallCensus, CountsCallsInUseAndTheStatesPresentOverAddresses)
{
    AtPhoneAddress a("1"), b("2");
    addCallInState(a, LINECALLSTATE_IDLE);
    addCallInState(a, LINECALLSTATE_CONNECTED);
    addCallInState(b, LINECALLSTATE_ONHOLD);

    LineCallCensus census;
    census.add(a);
    census.add(b);
    // Three calls but two in use: the idle one is not counted, though its state still appears in
    // statesPresent.
    EXPECT_EQ(census.callsInUse, 2u);
    EXPECT_EQ(census.statesPresent,
              LINECALLSTATE_IDLE | LINECALLSTATE_CONNECTED | LINECALLSTATE_ONHOLD);
    // One matching state is enough: BUSY is absent, yet ONHOLD makes the combined mask succeed.
    EXPECT_TRUE(census.someCallIn(LINECALLSTATE_ONHOLD | LINECALLSTATE_BUSY));
    EXPECT_FALSE(census.someCallIn(LINECALLSTATE_BUSY));
}

}  // namespace
