// The address: its capability and status queries, and the call registry that
// owns the calls of the address.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "call/at_phone_address.h"
#include "call/at_phone_call.h"
#include "tests/call/call_fixtures.h"

namespace {

// A caller's buffer: its first DWORD announces the total size, as in TAPI's variable-sized
// structures, and the rest is filled with 0xA5. The fill tells a field that was set to 0 from one
// that was never written. The 32 bytes behind the announced size let a write past it be seen while
// it still lands inside the vector.
std::vector<unsigned char> callerStructure(DWORD total)
{
    std::vector<unsigned char> bytes(total + 32, 0xA5);
    std::memcpy(bytes.data(), &total, sizeof total);
    return bytes;
}

// Copies instead of casting, so the offset needs no alignment. The caller has to keep offset + 4
// within the buffer; nothing here checks it.
DWORD dwordAt(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    DWORD v;
    std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}

// Fields are addressed by byte offset, so one table row can be checked in the raw bytes of either
// address's answer.
#define CAPS_AT(field) offsetof(LINEADDRESSCAPS, field)
#define STATUS_AT(field) offsetof(LINEADDRESSSTATUS, field)

// The capability values of the generic and of the ZervalisK2i address.
struct CapsRow {
    // Used in failure messages only; the lookup goes by offset.
    const char* name;
    std::size_t offset;
    DWORD generic;
    DWORD atPhone;
};

// The generic column is for TspAddress, the other for AtPhoneAddress. A difference can be read bit
// by bit: in dwCallStates, 0xFB7F is 0xFFFF without 0x400 and 0x80, so the second address does not
// report ONHOLD and SPECIALINFO.
const CapsRow kCapsRows[] = {
    {"dwAddressSharing", CAPS_AT(dwAddressSharing), 0x1, 0x1},
    {"dwAddressStates", CAPS_AT(dwAddressStates), 0x12C, 0x20},
    {"dwCallInfoStates", CAPS_AT(dwCallInfoStates), 0x010F8000, 0x012F8020},
    {"dwCallerIDFlags", CAPS_AT(dwCallerIDFlags), 0xC, 0xC},
    {"dwCalledIDFlags", CAPS_AT(dwCalledIDFlags), 0xC, 0xC},
    {"dwConnectedIDFlags", CAPS_AT(dwConnectedIDFlags), 0xC, 0xC},
    {"dwRedirectionIDFlags", CAPS_AT(dwRedirectionIDFlags), 0xC, 0xC},
    {"dwRedirectingIDFlags", CAPS_AT(dwRedirectingIDFlags), 0xC, 0xC},
    {"dwCallStates", CAPS_AT(dwCallStates), 0xFFFF, 0xFB7F},
    {"dwDialToneModes", CAPS_AT(dwDialToneModes), 0x3F, 0x31},
    {"dwBusyModes", CAPS_AT(dwBusyModes), 0xF, 0xF},
    {"dwSpecialInfo", CAPS_AT(dwSpecialInfo), 0x1F, 0x10},
    {"dwDisconnectModes", CAPS_AT(dwDisconnectModes), 0x1EFF, 0xBE7},
    {"dwMaxNumActiveCalls", CAPS_AT(dwMaxNumActiveCalls), 1, 1},
    {"dwMaxNumOnHoldCalls", CAPS_AT(dwMaxNumOnHoldCalls), 1, 1},
    {"dwMaxNumOnHoldPendingCalls", CAPS_AT(dwMaxNumOnHoldPendingCalls), 1, 1},
    {"dwMaxNumConference", CAPS_AT(dwMaxNumConference), 8, 8},
    {"dwMaxNumTransConf", CAPS_AT(dwMaxNumTransConf), 8, 8},
    {"dwAddrCapFlags", CAPS_AT(dwAddrCapFlags), 0x13420, 0x210C20},
    {"dwCallFeatures", CAPS_AT(dwCallFeatures), 0x0F1708FF, 0x060300E6},
    {"dwRemoveFromConfCaps", CAPS_AT(dwRemoveFromConfCaps), 0x1, 0x1},
    {"dwTransferModes", CAPS_AT(dwTransferModes), 0x3, 0x3},
    {"dwMaxCallCompletions", CAPS_AT(dwMaxCallCompletions), 1, 1},
    {"dwCallCompletionConds", CAPS_AT(dwCallCompletionConds), 0x3, 0},
    {"dwCallCompletionModes", CAPS_AT(dwCallCompletionModes), 0xF, 0},
    {"dwAddressFeatures", CAPS_AT(dwAddressFeatures), 0x23, 0x2},
};

// Works for both address classes and returns the whole buffer, guard bytes included, so that
// callers can also check what was not written. The result code is handed out only on request.
template <class Address>
std::vector<unsigned char> queryCaps(Address& address, DWORD total, LONG* result = nullptr)
{
    auto bytes = callerStructure(total);
    // Passing the address's own ID gets the query past the ID check, whatever ID the address has.
    const LONG r = address.TSPI_lineGetAddressCaps(
        9, address.addressID(), 0x20000, 0, reinterpret_cast<LINEADDRESSCAPS*>(bytes.data()));
    if (result != nullptr)
        *result = r;
    return bytes;
}

// Checks the table in both directions: each row has its value, and each field without a row is 0.
// A capability newly reported by an address therefore fails here until it gets a row.
TEST(AddressCaps, BothColumnsOfTheCapabilityTable)
{
    TspAddress generic("1234");
    AtPhoneAddress atPhone("1234");
    generic.setLineDeviceID(9);
    atPhone.setLineDeviceID(9);
    const auto g = queryCaps(generic, 400);
    const auto a = queryCaps(atPhone, 400);

    // One flag per DWORD, indexed by offset / 4: dwLineDeviceID at offset 12 is flag 3.
    std::vector<bool> named(sizeof(LINEADDRESSCAPS) / 4, false);
    for (const CapsRow& row : kCapsRows) {
        EXPECT_EQ(dwordAt(g, row.offset), row.generic) << row.name;
        EXPECT_EQ(dwordAt(a, row.offset), row.atPhone) << row.name;
        named[row.offset / 4] = true;
    }
    // These fields depend on the query, the device and the phone number, not on the capability
    // table, so they are exempt from the zero check below.
    for (std::size_t field :
         {CAPS_AT(dwTotalSize), CAPS_AT(dwNeededSize), CAPS_AT(dwUsedSize), CAPS_AT(dwLineDeviceID),
          CAPS_AT(dwAddressSize), CAPS_AT(dwAddressOffset)})
        named[field / 4] = true;
    // Every field the table does not name stays 0.
    for (std::size_t i = 0; i < named.size(); ++i) {
        // The buffer started out as 0xA5, so a 0 here was written by the address and is no
        // leftover.
        if (!named[i]) {
            EXPECT_EQ(dwordAt(g, i * 4), 0u) << "generic field at " << i * 4;
            EXPECT_EQ(dwordAt(a, i * 4), 0u) << "field at " << i * 4;
        }
    }
    EXPECT_EQ(dwordAt(a, CAPS_AT(dwLineDeviceID)), 9u);
}

// "1234" and its terminator are five UTF-16 units, 10 bytes, placed behind the 228 fixed bytes:
// 238 needed. One byte less and the number is left out whole: used stays 228, size and offset are
// 0, yet the query succeeds and dwNeededSize still asks for 238. An empty number takes no room,
// not even for a terminator.
TEST(AddressCaps, NumberAppendedWhenItFits)
{
    struct Case {
        const char* number;
        DWORD total;
        DWORD needed, used, size, offset;
    };
    const Case cases[] = {
        {"1234", 400, 238, 238, 10, 228}, {"1234", 238, 238, 238, 10, 228},
        {"1234", 237, 238, 228, 0, 0},    {"1234", 228, 238, 228, 0, 0},
        {"", 400, 228, 228, 0, 0},
    };
    for (const Case& c : cases) {
        AtPhoneAddress address(c.number);
        LONG result = -1;
        const auto bytes = queryCaps(address, c.total, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(dwordAt(bytes, CAPS_AT(dwTotalSize)), c.total);
        EXPECT_EQ(dwordAt(bytes, CAPS_AT(dwNeededSize)), c.needed) << c.total;
        EXPECT_EQ(dwordAt(bytes, CAPS_AT(dwUsedSize)), c.used) << c.total;
        EXPECT_EQ(dwordAt(bytes, CAPS_AT(dwAddressSize)), c.size) << c.total;
        EXPECT_EQ(dwordAt(bytes, CAPS_AT(dwAddressOffset)), c.offset) << c.total;
        if (c.size != 0) {
            // The size counts bytes and includes the terminator: 10 / 2 gives five units.
            std::u16string number(c.size / 2, u'\0');
            std::memcpy(number.data(), bytes.data() + c.offset, c.size);
            EXPECT_EQ(number, std::u16string(u"1234\0", 5));
        }
        // Starts at the used size, not at the total: with a total of 237, bytes 228 to 236 must
        // keep the fill too, so a half-copied number would be noticed.
        for (std::size_t i = c.used; i < bytes.size(); ++i)
            ASSERT_EQ(bytes[i], 0xA5) << "written past what was used, at " << i;
    }
}

// A number that is too long leaves the address with an empty one; it is not cut to 79 characters.
TEST(AddressCaps, NumberOfAtMost79Characters)
{
    const std::string n79(79, '5'), n80(80, '6');
    // The std::string copies the text while the temporary address still exists; a pointer kept
    // beyond this statement could dangle.
    EXPECT_EQ(std::string(AtPhoneAddress(n79.c_str()).phoneNumber()), n79);
    EXPECT_EQ(std::string(AtPhoneAddress(n80.c_str()).phoneNumber()), "");
    AtPhoneAddress longest(n79.c_str());
    // 79 characters and the terminator, two bytes each: 160. The total of 1000 leaves room for
    // them.
    EXPECT_EQ(dwordAt(queryCaps(longest, 1000), CAPS_AT(dwAddressSize)), 160u);
}

// Values set at run time replace those of the table, here 0x20 and 0x3. A 0 counts as a value and
// does not bring the default back.
TEST(AddressCaps, RuntimeChangesOfAddressStatesAndTransferModes)
{
    AtPhoneAddress address("1");
    address.setAddressStates(0);
    address.setTransferModes(LINETRANSFERMODE_TRANSFER);
    const auto bytes = queryCaps(address, 300);
    EXPECT_EQ(dwordAt(bytes, CAPS_AT(dwAddressStates)), 0u);
    EXPECT_EQ(dwordAt(bytes, CAPS_AT(dwTransferModes)), 0x1u);
}

// Each query has a single thing wrong with it, so each error code can be tied to its cause. The
// address keeps its initial ID 0, which makes 1 the foreign one.
TEST(AddressQueries, RefuseMissingStructureAndOtherAddressIDs)
{
    AtPhoneAddress address("1");
    auto caps = callerStructure(300);
    auto status = callerStructure(64);
    auto* lpCaps = reinterpret_cast<LINEADDRESSCAPS*>(caps.data());
    auto* lpStatus = reinterpret_cast<LINEADDRESSSTATUS*>(status.data());
    EXPECT_EQ(address.TSPI_lineGetAddressCaps(0, 0, 0x20000, 0, nullptr), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(address.TSPI_lineGetAddressCaps(0, 1, 0x20000, 0, lpCaps), LINEERR_INVALADDRESSID);
    EXPECT_EQ(address.TSPI_lineGetAddressStatus(nullptr, 0, nullptr), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(address.TSPI_lineGetAddressStatus(nullptr, 1, lpStatus), LINEERR_INVALADDRESSID);
    // Offset 4 is dwNeededSize, which an answered query fills in. The fill still being there shows
    // that the refusal came before any writing.
    EXPECT_EQ(dwordAt(caps, 4), 0xA5A5A5A5u);
    EXPECT_EQ(dwordAt(status, 4), 0xA5A5A5A5u);
}

// Each test gets a fresh address without calls. The pointers add() returns belong to that address
// and are valid only until the call is removed or the address is destroyed.
class AddressWithCalls : public ::testing::Test {
protected:
    TspCall* add(DWORD state) { return addCallInState(address, state); }

    AtPhoneAddress address{"1"};
};

// Four calls, one per counting case: CONNECTED and DISCONNECTED both count as active, ONHOLD on
// its own, and IDLE nowhere.
TEST_F(AddressWithCalls, StatusCountsCallsByState)
{
    add(LINECALLSTATE_CONNECTED);
    add(LINECALLSTATE_ONHOLD);
    add(LINECALLSTATE_DISCONNECTED);
    add(LINECALLSTATE_IDLE);
    auto status = callerStructure(64);
    ASSERT_EQ(address.TSPI_lineGetAddressStatus(
                  nullptr, 0, reinterpret_cast<LINEADDRESSSTATUS*>(status.data())),
              0);
    EXPECT_EQ(dwordAt(status, STATUS_AT(dwNumActiveCalls)), 2u);
    EXPECT_EQ(dwordAt(status, STATUS_AT(dwNumOnHoldCalls)), 1u);
    EXPECT_EQ(dwordAt(status, STATUS_AT(dwNumOnHoldPendCalls)), 0u);
    // This field does not carry the number of calls in use: it is 0 here, while countCallsInUse()
    // gives 3 for the same calls.
    EXPECT_EQ(dwordAt(status, STATUS_AT(dwNumInUse)), 0u);
    EXPECT_EQ(dwordAt(status, STATUS_AT(dwAddressFeatures)), 0x2u);
    // The status has a fixed size with nothing appended, so the 64 bytes offered are exactly
    // enough.
    EXPECT_EQ(dwordAt(status, STATUS_AT(dwNeededSize)), 64u);
    EXPECT_EQ(dwordAt(status, STATUS_AT(dwUsedSize)), 64u);
    EXPECT_EQ(address.countCallsInUse(), 3u);
}

// In each row the calls in use are the sum of active, on hold and pending. Every state except IDLE
// falls into exactly one of the three, and both ONHOLDPEND states share the pending count.
TEST_F(AddressWithCalls, CountingRules)
{
    struct Case {
        DWORD state;
        DWORD inUse, active, onHold, pending;
    };
    const Case cases[] = {
        {LINECALLSTATE_IDLE, 0, 0, 0, 0},           {LINECALLSTATE_OFFERING, 1, 1, 0, 0},
        {LINECALLSTATE_CONFERENCED, 1, 1, 0, 0},    {LINECALLSTATE_DISCONNECTED, 1, 1, 0, 0},
        {LINECALLSTATE_ONHOLD, 1, 0, 1, 0},         {LINECALLSTATE_ONHOLDPENDTRANSFER, 1, 0, 0, 1},
        {LINECALLSTATE_ONHOLDPENDCONF, 1, 0, 0, 1}, {LINECALLSTATE_UNKNOWN, 1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // A new address per case instead of the fixture's, so that the calls of earlier rows do
        // not add up.
        AtPhoneAddress one("1");
        addCallInState(one, c.state);
        EXPECT_EQ(one.countCallsInUse(), c.inUse) << c.state;
        EXPECT_EQ(one.countActiveCalls(), c.active) << c.state;
        EXPECT_EQ(one.countOnHoldCalls(), c.onHold) << c.state;
        EXPECT_EQ(one.countOnHoldPendingCalls(), c.pending) << c.state;
        EXPECT_TRUE(one.hasCallInState(c.state));
        // BUSY appears in no row, so it can serve as the absent state for all of them.
        EXPECT_FALSE(one.hasCallInState(LINECALLSTATE_BUSY));
        EXPECT_EQ(one.callStatesPresent(), c.state);
    }
}

// The result is a bit mask, so two calls in the same state set one bit: here 0x100 | 0x1000 =
// 0x1100.
TEST_F(AddressWithCalls, StatesPresentAreTheCallStatesOfItsCalls)
{
    EXPECT_EQ(address.callStatesPresent(), 0u);
    add(LINECALLSTATE_CONNECTED);
    add(LINECALLSTATE_CONNECTED);
    add(LINECALLSTATE_ONHOLDPENDCONF);
    // Values that are no single call state add nothing.
    add(0);
    // Two bits at once, 0x500. The value below is a single bit, 0x10000, but lies past the last
    // state, so testing for one bit alone would not be enough to reject it.
    add(LINECALLSTATE_CONNECTED | LINECALLSTATE_ONHOLD);
    add(LINECALLSTATE_UNKNOWN << 1);
    EXPECT_EQ(address.callStatesPresent(), LINECALLSTATE_CONNECTED | LINECALLSTATE_ONHOLDPENDCONF);
}

// The result of removeCall depends on what is registered: an unknown call gives 0 while the
// address has other calls, but LINEERR_OPERATIONFAILED once it has none.
TEST_F(AddressWithCalls, RegistryFindsAndRemovesByHandle)
{
    address.setAddressID(0);
    TspCall* first = add(LINECALLSTATE_CONNECTED);
    TspCall* second = add(LINECALLSTATE_ONHOLD);
    EXPECT_EQ(address.findCall(first->hdCall()), first);
    EXPECT_EQ(address.findCall(second->hdCall()), second);
    EXPECT_EQ(address.findCall(nullptr), nullptr);

    // A call that is not registered: nothing happens to the registered ones.
    AtPhoneCall stranger(0);
    EXPECT_EQ(address.removeCall(&stranger), 0);
    EXPECT_EQ(address.calls().size(), 2u);

    // The address destroys the call here, so first must not be used from now on.
    EXPECT_EQ(address.removeCall(first), 0);
    EXPECT_EQ(address.findCall(second->hdCall()), second);
    EXPECT_EQ(address.calls(), std::vector<TspCall*>{second});

    // One call is still registered, so it is the null pointer that is refused, not the empty
    // registry.
    EXPECT_EQ(address.removeCall(nullptr), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(address.removeCall(second), 0);
    EXPECT_EQ(address.removeCall(&stranger), LINEERR_OPERATIONFAILED);  // nothing registered at all
}

// addCall stamps the address's ID on the call, so the ID is set before the call is added.
// Ownership passes to addCall in any case: a refused call does not come back to the caller.
TEST_F(AddressWithCalls, AddCallGivesTheAddressIDAndRefusesBadCalls)
{
    address.setAddressID(4);
    TspCall* call = add(LINECALLSTATE_IDLE);
    EXPECT_EQ(call->addressID(), 4u);

    EXPECT_EQ(address.addCall(nullptr), LINEERR_OPERATIONFAILED);

    auto noHandle = std::make_unique<AtPhoneCall>(0);
    // A null handle cannot identify a call, so such a call is not registered.
    noHandle->setHdCall(nullptr);
    EXPECT_EQ(address.addCall(std::move(noHandle)), LINEERR_OPERATIONFAILED);

    // Another object under a handle already taken: refused and destroyed,
    // the registered call stays.
    auto impostor = std::make_unique<AtPhoneCall>(0);
    impostor->setHdCall(call->hdCall());
    EXPECT_EQ(address.addCall(std::move(impostor)), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(address.findCall(call->hdCall()), call);
    EXPECT_EQ(address.calls().size(), 1u);
}

// Here the refused pointer and the registry own the same object. addCall has to let go of it
// without deleting, unlike a different object under a taken handle; otherwise the registry would
// keep a dangling pointer and delete it a second time later.
TEST_F(AddressWithCalls, OfferingTheRegisteredCallAgainLeavesItAlive)
{
    TspCall* call = add(LINECALLSTATE_CONNECTED);
    // A second owner of the same object, as a confused caller might make.
    EXPECT_EQ(address.addCall(std::unique_ptr<TspCall>(call)), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(address.findCall(call->hdCall()), call);
    EXPECT_EQ(call->callState(), +LINECALLSTATE_CONNECTED);  // still a live object
}

TEST(AddressRegistry, KeyedByTheWholePointerSizedHandle)
{
    // With 32-bit handles there is no upper half in which the two could differ.
    if (sizeof(HDRVCALL) < 8)
        GTEST_SKIP() << "32-bit handles";
    // Two handles equal in their low 32 bits are two calls.
    const auto low = static_cast<std::uintptr_t>(0x1000);
    const auto high = static_cast<std::uintptr_t>(1) << 32;
    AtPhoneAddress address("1");
    auto a = std::make_unique<AtPhoneCall>(0);
    auto b = std::make_unique<AtPhoneCall>(0);
    // The handles are plain numbers used as keys and point to no memory. They are set before
    // addCall, which looks at the handle when it registers the call. If just the low 32 bits
    // counted, 0x100001000 would look like 0x1000 and the second addCall would be refused.
    a->setHdCall(reinterpret_cast<HDRVCALL>(low));
    b->setHdCall(reinterpret_cast<HDRVCALL>(low | high));
    TspCall* rawA = a.get();
    TspCall* rawB = b.get();
    ASSERT_EQ(address.addCall(std::move(a)), 0);
    ASSERT_EQ(address.addCall(std::move(b)), 0);
    EXPECT_EQ(address.findCall(reinterpret_cast<HDRVCALL>(low)), rawA);
    EXPECT_EQ(address.findCall(reinterpret_cast<HDRVCALL>(low | high)), rawB);
}

// Counts its living instances in an int owned by the test. The address deletes it through a
// TspCall pointer, so the count drops only because the destructor is virtual.
class CountedCall : public AtPhoneCall {
public:
    CountedCall(int& alive)
        : AtPhoneCall(0),
          alive_(alive)
    {
        ++alive_;
    }
    ~CountedCall() override { --alive_; }

private:
    // A reference, so the counter has to outlive every call that uses it.
    int& alive_;
};

// Covers both ways a call ends: removeCall takes the count from 2 to 1, and the end of the inner
// block, which destroys the address, from 1 to 0. The counter is declared outside that block for
// this reason.
TEST(AddressRegistry, DestroyingTheAddressDestroysItsCalls)
{
    int alive = 0;
    {
        auto address = std::make_unique<AtPhoneAddress>("1");
        ASSERT_EQ(address->addCall(std::make_unique<CountedCall>(alive)), 0);
        ASSERT_EQ(address->addCall(std::make_unique<CountedCall>(alive)), 0);
        EXPECT_EQ(alive, 2);
        // Either call will do, so the order of calls() does not matter here.
        TspCall* one = address->calls().front();
        EXPECT_EQ(address->removeCall(one), 0);
        EXPECT_EQ(alive, 1);
    }
    EXPECT_EQ(alive, 0);
}

}  // namespace
