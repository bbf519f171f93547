// The call-feature rules: what a call offers in its state, cut down to what
// its address and line can do and to what makes sense among the other calls
// of the line.

#include "call/call_state_rules.h"

#include "call/call_state_names.h"

namespace {

// Short names for TAPI's own bits, so that the masks below stay readable. A feature is offered
// when its bit is set; masks are joined with | and cut with & ~.
constexpr DWORD ACCEPT = LINECALLFEATURE_ACCEPT;
constexpr DWORD ADDTOCONF = LINECALLFEATURE_ADDTOCONF;
constexpr DWORD ANSWER = LINECALLFEATURE_ANSWER;
constexpr DWORD BLINDTRANSFER = LINECALLFEATURE_BLINDTRANSFER;
constexpr DWORD COMPLETECALL = LINECALLFEATURE_COMPLETECALL;
constexpr DWORD COMPLETETRANSF = LINECALLFEATURE_COMPLETETRANSF;
constexpr DWORD DIAL = LINECALLFEATURE_DIAL;
constexpr DWORD DROP = LINECALLFEATURE_DROP;
constexpr DWORD GATHERDIGITS = LINECALLFEATURE_GATHERDIGITS;
constexpr DWORD GENERATEDIGITS = LINECALLFEATURE_GENERATEDIGITS;
constexpr DWORD GENERATETONE = LINECALLFEATURE_GENERATETONE;
constexpr DWORD HOLD = LINECALLFEATURE_HOLD;
constexpr DWORD MONITORDIGITS = LINECALLFEATURE_MONITORDIGITS;
constexpr DWORD MONITORMEDIA = LINECALLFEATURE_MONITORMEDIA;
constexpr DWORD MONITORTONES = LINECALLFEATURE_MONITORTONES;
constexpr DWORD PARK = LINECALLFEATURE_PARK;
constexpr DWORD PREPAREADDCONF = LINECALLFEATURE_PREPAREADDCONF;
constexpr DWORD REDIRECT = LINECALLFEATURE_REDIRECT;
constexpr DWORD REMOVEFROMCONF = LINECALLFEATURE_REMOVEFROMCONF;
constexpr DWORD SECURECALL = LINECALLFEATURE_SECURECALL;
constexpr DWORD SENDUSERUSER = LINECALLFEATURE_SENDUSERUSER;
constexpr DWORD SETCALLPARAMS = LINECALLFEATURE_SETCALLPARAMS;
constexpr DWORD SETMEDIACONTROL = LINECALLFEATURE_SETMEDIACONTROL;
constexpr DWORD SETTERMINAL = LINECALLFEATURE_SETTERMINAL;
constexpr DWORD SETUPCONF = LINECALLFEATURE_SETUPCONF;
constexpr DWORD SETUPTRANSFER = LINECALLFEATURE_SETUPTRANSFER;
constexpr DWORD SWAPHOLD = LINECALLFEATURE_SWAPHOLD;
constexpr DWORD UNHOLD = LINECALLFEATURE_UNHOLD;
constexpr DWORD RELEASEUSERUSERINFO = LINECALLFEATURE_RELEASEUSERUSERINFO;
constexpr DWORD SETTREATMENT = LINECALLFEATURE_SETTREATMENT;
constexpr DWORD SETQOS = LINECALLFEATURE_SETQOS;
constexpr DWORD SETCALLDATA = LINECALLFEATURE_SETCALLDATA;

using namespace call_state_names;

// ---- base features by state -------------------------------------------
constexpr DWORD kIdleFeatures = GENERATEDIGITS | SETMEDIACONTROL | SETTERMINAL |
                                RELEASEUSERUSERINFO | SETTREATMENT | SETQOS | SETCALLDATA;
constexpr DWORD kOfferingFeatures =
    ACCEPT | ANSWER | DIAL | DROP | GATHERDIGITS | GENERATEDIGITS | GENERATETONE | MONITORDIGITS |
    MONITORMEDIA | MONITORTONES | REDIRECT | SECURECALL | SENDUSERUSER | SETCALLPARAMS |
    SETMEDIACONTROL | SETTERMINAL | RELEASEUSERUSERINFO | SETTREATMENT | SETQOS | SETCALLDATA;
// An accepted call can still be answered, but not accepted again or redirected: 0xF0FA77C5 without
// 0x00020001 gives 0xF0F877C4.
constexpr DWORD kAcceptedFeatures = kOfferingFeatures & ~(ACCEPT | REDIRECT);
// The common stock from which the ringback, busy, connected, held and conferenced masks are built.
// A bit changed here changes those masks too, and the assertions below then stop the build until
// their values are brought into line.
constexpr DWORD kDialtoneFeatures = DIAL | DROP | GATHERDIGITS | GENERATEDIGITS | GENERATETONE |
                                    MONITORDIGITS | MONITORMEDIA | MONITORTONES | SECURECALL |
                                    SETCALLPARAMS | SETMEDIACONTROL | SETTERMINAL |
                                    RELEASEUSERUSERINFO | SETTREATMENT | SETQOS | SETCALLDATA;
constexpr DWORD kRingbackFeatures =
    kDialtoneFeatures | ADDTOCONF | COMPLETECALL | COMPLETETRANSF | SENDUSERUSER;
constexpr DWORD kBusyFeatures = kDialtoneFeatures | ADDTOCONF | COMPLETECALL | COMPLETETRANSF;
constexpr DWORD kConnectedFeatures = kDialtoneFeatures | ADDTOCONF | BLINDTRANSFER |
                                     COMPLETETRANSF | HOLD | PARK | PREPAREADDCONF | SENDUSERUSER |
                                     SETUPCONF | SETUPTRANSFER | SWAPHOLD;
// UNHOLD is offered in this state only. The two pending hold states below offer SWAPHOLD without
// it, and each adds the one feature that ends its own wait: ADDTOCONF or COMPLETETRANSF.
constexpr DWORD kOnHoldFeatures = kDialtoneFeatures | ADDTOCONF | SWAPHOLD | UNHOLD;
constexpr DWORD kConferencedFeatures = kDialtoneFeatures | REMOVEFROMCONF;
constexpr DWORD kOnHoldPendConfFeatures = kDialtoneFeatures | ADDTOCONF | SWAPHOLD;
constexpr DWORD kOnHoldPendTransferFeatures = kDialtoneFeatures | COMPLETETRANSF | SWAPHOLD;
// Written out in full because it is smaller than the dial tone set: DIAL, MONITORDIGITS and
// SETCALLPARAMS are missing. DROP stays, so a disconnected call can still be dropped.
constexpr DWORD kDisconnectedFeatures =
    DROP | GATHERDIGITS | GENERATEDIGITS | GENERATETONE | MONITORMEDIA | MONITORTONES | SECURECALL |
    SETMEDIACONTROL | SETTERMINAL | RELEASEUSERUSERINFO | SETTREATMENT | SETQOS | SETCALLDATA;

// The masks as the telephone's documentation of features lists them.
static_assert(kIdleFeatures == 0xF0C00200);
static_assert(kOfferingFeatures == 0xF0FA77C5);
static_assert(kAcceptedFeatures == 0xF0F877C4);
static_assert(kDialtoneFeatures == 0xF0E877C0);
static_assert(kRingbackFeatures == 0xF0F877F2);
static_assert(kBusyFeatures == 0xF0E877F2);
static_assert(kConnectedFeatures == 0xF7F9FFEA);
static_assert(kOnHoldFeatures == 0xFCE877C2);
static_assert(kConferencedFeatures == 0xF0EC77C0);
static_assert(kOnHoldPendConfFeatures == 0xF4E877C2);
static_assert(kOnHoldPendTransferFeatures == 0xF4E877E0);
static_assert(kDisconnectedFeatures == 0xF0C86780);

// One row of the table below: a single call state and the full mask it starts from, before
// address, line and other calls narrow it.
struct BaseFeatures {
    DWORD state;
    DWORD features;
};

// SPECIALINFO has no entry: its features stay as they were.
constexpr BaseFeatures kBaseFeatures[] = {
    {IDLE, kIdleFeatures},
    {OFFERING, kOfferingFeatures},
    {ACCEPTED, kAcceptedFeatures},
    {DIALTONE, kDialtoneFeatures},
    {DIALING, kDialtoneFeatures},
    {UNKNOWN, kDialtoneFeatures},
    {RINGBACK, kRingbackFeatures},
    {BUSY, kBusyFeatures},
    {PROCEEDING, kBusyFeatures},
    {CONNECTED, kConnectedFeatures},
    {ONHOLD, kOnHoldFeatures},
    {CONFERENCED, kConferencedFeatures},
    {ONHOLDPENDCONF, kOnHoldPendConfFeatures},
    {ONHOLDPENDTRANSFER, kOnHoldPendTransferFeatures},
    {DISCONNECTED, kDisconnectedFeatures},
};

// What a lone call never offers: there is no second call to swap with, to
// join or to transfer to.
constexpr DWORD kNeedsSecondCall =
    SWAPHOLD | PREPAREADDCONF | REMOVEFROMCONF | COMPLETETRANSF | ADDTOCONF;
static_assert(~kNeedsSecondCall == 0xFBFAFFDD);

// What a connected call cannot do while the line has a conference and no
// call waits to be added to it.
constexpr DWORD kNotBesideConference = ADDTOCONF | BLINDTRANSFER | COMPLETETRANSF | DIAL | HOLD |
                                       PARK | REMOVEFROMCONF | SETUPCONF | SETUPTRANSFER | SWAPHOLD;
static_assert(~kNotBesideConference == 0xF8FB7795);

// Removes `features` from the call's features.
void remove(DWORD& callFeatures, DWORD features)
{
    // Clearing a bit that is already clear changes nothing, so the rules may overlap and name a
    // feature more than once.
    callFeatures &= ~features;
}

// With more calls on the line: what needs a partner call in a certain state
// goes when there is none.
void removeWithoutPartner(DWORD& f, DWORD state, const LineCallCensus& census)
{
    // The three checks are independent. With one other call, in ONHOLD, a connected call keeps
    // SWAPHOLD but loses ADDTOCONF and COMPLETETRANSF.
    if (state == CONNECTED) {
        if (!census.someCallIn(ONHOLD | ONHOLDPENDTRANSFER))
            remove(f, SWAPHOLD);  // nothing held to swap with
        if (!census.someCallIn(ONHOLDPENDCONF))
            remove(f, ADDTOCONF);  // no conference waiting for this call
        if (!census.someCallIn(ONHOLDPENDTRANSFER))
            remove(f, COMPLETETRANSF);  // no call waiting to be transferred
    } else if (state == ONHOLDPENDTRANSFER) {
        // Of two calls, one waiting for transfer and one connected, the waiting call may swap but
        // not complete the transfer; the connected call is the one that keeps COMPLETETRANSF.
        if (!census.someCallIn(CONNECTED))
            remove(f, SWAPHOLD);
        if (!census.someCallIn(BUSY | RINGBACK | PROCEEDING))
            remove(f, COMPLETETRANSF);
    } else if (state == ONHOLD) {
        if (!census.someCallIn(CONNECTED))
            remove(f, SWAPHOLD);
    }
}

}  // namespace

// An empty result means "no rule for this state", which differs from a mask of 0: the caller then
// keeps the features the call already has.
std::optional<DWORD> baseCallFeatures(DWORD state)
{
    for (const BaseFeatures& entry : kBaseFeatures) {
        if (entry.state == state)
            return entry.features;
    }
    return std::nullopt;
}

// Starts from the state's mask and from there only takes bits away, so a feature survives when
// state, address, line and the other calls all allow it. The call's state must already be the new
// one, because every step depends on it.
void updateCallFeatures(TspCall& call, const TspAddress* callAddress, DWORD lineFeatures,
                        const LineCallCensus& census, const RefineCallFeatures& refine)
{
    const DWORD state = call.callState();
    // For a state without an entry the stored mask is narrowed again on each run. Bits lost on an
    // earlier run do not come back here until the call reaches a state that has an entry.
    DWORD f = baseCallFeatures(state).value_or(call.callFeatures());

    // Without an address the mask becomes 0 here, and the removals that follow have nothing left
    // to clear.
    f &= callAddress != nullptr ? callAddress->callFeatures() : 0;

    if ((lineFeatures & LINEFEATURE_SETMEDIACONTROL) == 0)
        remove(f, SETMEDIACONTROL);
    if ((lineFeatures & LINEFEATURE_SETTERMINAL) == 0)
        remove(f, SETTERMINAL);

    // Media control and terminal setting need the consent of both line and address, so they are
    // tested a second time against the address. SETUPCONF is tested against the address alone.
    const DWORD addressFeatures = callAddress != nullptr ? callAddress->addressFeatures() : 0;
    if ((addressFeatures & LINEADDRFEATURE_SETMEDIACONTROL) == 0)
        remove(f, SETMEDIACONTROL);
    if ((addressFeatures & LINEADDRFEATURE_SETTERMINAL) == 0)
        remove(f, SETTERMINAL);
    if ((addressFeatures & LINEADDRFEATURE_SETUPCONF) == 0)
        remove(f, SETUPCONF);

    // The count includes this call, so 1 means it is alone. A count of 0 takes neither branch and
    // leaves the mask as it is.
    const DWORD n = census.callsInUse;
    if (n == 1) {
        // A lone connected call goes from 0xF7F9FFEA to 0xF3F8FFC8 if address and line allow
        // everything: HOLD, SETUPCONF and SETUPTRANSFER remain, since they need no second call
        // yet.
        remove(f, kNeedsSecondCall);
    } else if (n > 1) {
        removeWithoutPartner(f, state, census);
    }

    // Must be stored before the refining step, which reads the mask back from the call and not
    // from a parameter. An empty function is skipped, since calling one would throw.
    call.setCallFeatures(f);
    if (refine)
        refine(call, census);
}

// Works on the mask updateCallFeatures has just stored and only removes bits, so it has to run
// after it. The limits that follow from the state alone come first, then those that depend on how
// many calls the line has.
void refineAtPhoneCallFeatures(TspCall& call, const LineCallCensus& census)
{
    const DWORD state = call.callState();
    DWORD f = call.callFeatures();

    if (state == BUSY)
        remove(f, ADDTOCONF | COMPLETETRANSF | DIAL);
    else if (state == RINGBACK)
        remove(f, COMPLETECALL);
    else if (state == CONFERENCED)
        remove(f, DIAL);

    const DWORD n = census.callsInUse;
    if (n == 1) {
        remove(f, kNeedsSecondCall);
        if (state == OFFERING)
            remove(f, SENDUSERUSER);
    } else if (n == 2) {
        // While another call waits for transfer, the connected call cannot begin a further
        // transfer or conference. It keeps SWAPHOLD and COMPLETETRANSF, which updateCallFeatures
        // left because of that waiting call.
        if (state == CONNECTED && census.someCallIn(ONHOLDPENDTRANSFER))
            remove(f, SETUPCONF | SETUPTRANSFER);
        else if (state == OFFERING || state == ACCEPTED)
            remove(f, SENDUSERUSER);
        else if (state == ONHOLDPENDTRANSFER &&
                 census.someCallIn(CONNECTED | DIALTONE | DIALING | PROCEEDING | RINGBACK))
            remove(f, DROP | DIAL | COMPLETETRANSF);
    } else if (n >= 3) {
        // The census has not changed since updateCallFeatures, so after that function this repeats
        // its result; it matters when the step is applied to a mask from elsewhere.
        removeWithoutPartner(f, state, census);
        if (state == OFFERING) {
            remove(f, SENDUSERUSER);
        } else if (state == CONNECTED) {
            // A conference exists but none is waiting for a new member. If address and line allow
            // everything, 0xF7F9FFEA becomes 0xF0F97780, which still holds DROP and
            // PREPAREADDCONF.
            if (census.someCallIn(CONFERENCED) && !census.someCallIn(ONHOLDPENDCONF))
                remove(f, kNotBesideConference);
        } else if (state == CONFERENCED) {
            // Applies from three calls upwards; with one or two calls on the line a conferenced
            // call keeps DROP.
            remove(f, DROP);
        } else if (state == ONHOLDPENDCONF) {
            // While the further call is still being set up, it can be neither swapped with nor
            // added. Once it is connected, the next test applies and leaves ADDTOCONF in place.
            // Both tests can hold at once, and then the wider removal decides.
            if (census.someCallIn(CONFERENCED) &&
                census.someCallIn(DIALTONE | DIALING | PROCEEDING | RINGBACK))
                remove(f, SWAPHOLD | DIAL | ADDTOCONF);
            if (census.someCallIn(CONFERENCED) && census.someCallIn(CONNECTED))
                remove(f, SWAPHOLD | DIAL);
        }
    }

    call.setCallFeatures(f);
}
