// The provider object: forwarding to lines and calls, fixed results,
// version negotiation, lookups by handle and device ID, initialisation and
// the user-interface operations.
#include "provider/tsp_provider.h"

#include <gtest/gtest.h>

#include <cstring>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "provider/line_handle_map.h"
#include "tests/provider/fake_line.h"

namespace {

// The provider under test with fake lines in place of the device-specific ones. Initialisation
// calls createDevices, which fills the provider with FakeLine objects that share one log. Tests
// set the fields below first and then call init again when they need another set of lines.
class TestProvider : public TspProvider {
public:
    TestProvider()
        : TspProvider(nullptr)
    {
    }
    // Returns a value that is not 0, so the tests can see that the dialog's own result is handed
    // on.
    LONG showConfigDialog(HWND hwndOwner) override
    {
        dialogOwners.push_back(hwndOwner);
        return 0x55;
    }
    LONG createDevices() override
    {
        ++builds;
        for (int i = 0; i < linesToBuild; ++i) {
            auto line = std::make_unique<FakeLine>(log);
            // The raw pointer is taken before the line is moved into the provider, which owns it
            // from then on. The entries in built are therefore borrowed and end with the lines at
            // the next initialisation.
            built.push_back(line.get());
            addLine(std::move(line));
        }
        // Reported even though the lines have been added, so a test can combine a failure with
        // lines that exist.
        return createResult;
    }
    // An index past the lines built throws instead of reading beyond the vector.
    FakeLine& line(std::size_t i) { return *built.at(i); }

    CallLog log;
    int linesToBuild = 2;
    LONG createResult = 0;
    // Counts runs of createDevices, including the one that SetUp causes.
    int builds = 0;
    std::vector<FakeLine*> built;
    std::vector<HWND> dialogOwners;

    // The default base is 7 and not 0, so that an index used in place of a device ID shows: the
    // line at index 1 has device ID 8.
    void init(DWORD base = 7)
    {
        // Initialising again discards the old lines. Without this, line(0) would still lead to the
        // first of them.
        built.clear();
        // The line count passed here stays 2 whatever linesToBuild says. The provider goes by the
        // lines that were actually built.
        TSPI_providerInit(kTspiVersion, 1, base, 0, 2, 1, nullptr, nullptr);
    }
};

// Makes up a line handle from a number. The provider uses it as a key for lookups, so it need not
// point to anything.
HDRVLINE handle(std::uintptr_t value)
{
    return reinterpret_cast<HDRVLINE>(value);
}

// ---------------------------------------------------------------- dispatch

template <typename T>
T fromBits(std::uint64_t bits)
{
    // The reverse of bitsOf: a number becomes a pointer by way of uintptr_t and any other type by
    // a plain conversion.
    if constexpr (std::is_pointer<T>::value) {
        return reinterpret_cast<T>(static_cast<std::uintptr_t>(bits));
    } else {
        return static_cast<T>(bits);
    }
}

using Fixed = std::map<std::size_t, std::uint64_t>;

// Most arguments are arbitrary, but a handle or device ID that leads to the target must be
// genuine. An index listed in fixed gets that value, and the rest get the distinct value for their
// position.
template <typename T>
T argument(std::uint64_t seed, std::size_t index, const Fixed& fixed)
{
    const auto it = fixed.find(index);
    return it != fixed.end() ? fromBits<T>(it->second) : distinctValue<T>(seed, index);
}

// For TSPI_lineMakeCall with seed 7 and fixed {1: hdLine}, argument 1 is the real handle, while
// the 32-bit country code at index 5 becomes 0x1000 + 0x700 + 0x55 = 0x1755. The call goes through
// a member pointer, so overrides in the test provider take effect as usual.
template <typename... A, std::size_t... I>
LONG invokeWith(TspProvider& provider, LONG (TspProvider::*fn)(A...), std::uint64_t seed,
                const Fixed& fixed, ArgBits& sent, std::index_sequence<I...>)
{
    // Filled before the call, so the list is complete even when the operation answers with an
    // error.
    sent = bitsOfAll(argument<A>(seed, I, fixed)...);
    return (provider.*fn)(argument<A>(seed, I, fixed)...);
}

// Deduces the parameter types from the member pointer and numbers them, so one function serves
// operations of different lengths.
template <typename... A>
LONG invoke(TspProvider& provider, LONG (TspProvider::*fn)(A...), std::uint64_t seed,
            const Fixed& fixed, ArgBits& sent)
{
    return invokeWith(provider, fn, seed, fixed, sent, std::index_sequence_for<A...>{});
}

// What a row's fixed arguments stand for, resolved against the test's lines.
enum class Arg {
    // The handle under which the test has registered its target line.
    Line,
    DeviceID,
    Call,
    // Another call on the same line, for operations that take two calls.
    SecondCall,
    // The two selectors are constants for the dwSelect argument of TSPI_lineGetID. They decide
    // which of its handles is looked up.
    SelectLine,
    SelectCall
};
// Held as 64-bit numbers, so handles and device IDs fit into one Fixed map without losing their
// upper half.
struct Handles {
    std::uint64_t hdLine, deviceID, hdCall, hdSecondCall;
};
// Turns the role named in a table row into the number for this test run. The tables are static and
// built once, so they cannot hold handles that exist only while a test runs.
std::uint64_t resolve(Arg arg, const Handles& h)
{
    switch (arg) {
    case Arg::Line:
        return h.hdLine;
    case Arg::DeviceID:
        return h.deviceID;
    case Arg::Call:
        return h.hdCall;
    case Arg::SecondCall:
        return h.hdSecondCall;
    case Arg::SelectLine:
        return LINECALLSELECT_LINE;
    case Arg::SelectCall:
        return LINECALLSELECT_CALL;
    }
    // Reached only by a value outside the enumeration. It gives the function a result on that path
    // too.
    return 0;
}

// One operation to try. The map goes from argument index to role, and arguments that are not in it
// receive distinct values.
struct DispatchRow {
    const char* name;
    LONG (*call)(TspProvider&, std::uint64_t, const Fixed&, ArgBits&);
    std::map<std::size_t, Arg> fixed;
};

// The fixed map comes in as variable arguments because the preprocessor splits at commas inside
// braces: {{0, Arg::Line}, {3, Arg::SelectLine}} reaches the macro in several pieces, and
// __VA_ARGS__ joins them again. The name is taken from the same token as the member pointer, so
// the two cannot differ.
#define ZK2_ROW(fn, ...)                                                                           \
    DispatchRow                                                                                    \
    {                                                                                              \
#fn, [](TspProvider & p, std::uint64_t seed, const Fixed& f,                               \
                ArgBits& sent) { return invoke(p, &TspProvider::fn, seed, f, sent); }, __VA_ARGS__ \
    }

const std::vector<DispatchRow>& forwardedRows()
{
    // Grouped by the way the provider finds the target. The index in a row is the position of the
    // deciding argument, counted from 0, which is 1 for operations that begin with a request ID.
    static const std::vector<DispatchRow> rows = {
        // line by handle
        ZK2_ROW(TSPI_lineClose, {{0, Arg::Line}}),
        ZK2_ROW(TSPI_lineConditionalMediaDetection, {{0, Arg::Line}}),
        ZK2_ROW(TSPI_lineGetAddressID, {{0, Arg::Line}}),
        ZK2_ROW(TSPI_lineGetAddressStatus, {{0, Arg::Line}}),
        ZK2_ROW(TSPI_lineGetLineDevStatus, {{0, Arg::Line}}),
        ZK2_ROW(TSPI_lineGetNumAddressIDs, {{0, Arg::Line}}),
        ZK2_ROW(TSPI_lineMakeCall, {{1, Arg::Line}}),
        ZK2_ROW(TSPI_lineSetDefaultMediaDetection, {{0, Arg::Line}}),
        ZK2_ROW(TSPI_lineSetStatusMessages, {{0, Arg::Line}}),
        ZK2_ROW(TSPI_lineGetID, {{0, Arg::Line}, {3, Arg::SelectLine}}),
        // line by device ID
        ZK2_ROW(TSPI_lineGetAddressCaps, {{0, Arg::DeviceID}}),
        ZK2_ROW(TSPI_lineGetDevCaps, {{0, Arg::DeviceID}}),
        ZK2_ROW(TSPI_lineGetExtensionID, {{0, Arg::DeviceID}}),
        ZK2_ROW(TSPI_lineOpen, {{0, Arg::DeviceID}}),
        // the call's line
        ZK2_ROW(TSPI_lineAccept, {{1, Arg::Call}}),
        ZK2_ROW(TSPI_lineAddToConference, {{1, Arg::Call}, {2, Arg::SecondCall}}),
        ZK2_ROW(TSPI_lineAnswer, {{1, Arg::Call}}),
        ZK2_ROW(TSPI_lineCloseCall, {{0, Arg::Call}}),
        ZK2_ROW(TSPI_lineCompleteTransfer, {{1, Arg::Call}, {2, Arg::SecondCall}}),
        ZK2_ROW(TSPI_lineDial, {{1, Arg::Call}}),
        ZK2_ROW(TSPI_lineDrop, {{1, Arg::Call}}),
        ZK2_ROW(TSPI_lineHold, {{1, Arg::Call}}),
        ZK2_ROW(TSPI_linePrepareAddToConference, {{1, Arg::Call}}),
        ZK2_ROW(TSPI_lineRedirect, {{1, Arg::Call}}),
        ZK2_ROW(TSPI_lineSetAppSpecific, {{0, Arg::Call}}),
        ZK2_ROW(TSPI_lineSetMediaMode, {{0, Arg::Call}}),
        ZK2_ROW(TSPI_lineSetupTransfer, {{1, Arg::Call}}),
        ZK2_ROW(TSPI_lineSwapHold, {{1, Arg::Call}, {2, Arg::SecondCall}}),
        ZK2_ROW(TSPI_lineUnhold, {{1, Arg::Call}}),
        ZK2_ROW(TSPI_lineGetID, {{2, Arg::Call}, {3, Arg::SelectCall}}),
        // the call itself
        ZK2_ROW(TSPI_lineGetCallAddressID, {{0, Arg::Call}}),
        ZK2_ROW(TSPI_lineGetCallInfo, {{0, Arg::Call}}),
        ZK2_ROW(TSPI_lineGetCallStatus, {{0, Arg::Call}}),
    };
    return rows;
}

// With an empty map, the arguments are made-up values throughout, the handles among them.
#define ZK2_FIXED(fn) ZK2_ROW(fn, {})

// The asynchronous functions of features the telephone lacks.
const std::vector<DispatchRow>& unavailableRows()
{
    // These answer with an error, in contrast to the operations in fixedRows, which answer 0.
    static const std::vector<DispatchRow> rows = {
        ZK2_FIXED(TSPI_lineBlindTransfer),    ZK2_FIXED(TSPI_lineCompleteCall),
        ZK2_FIXED(TSPI_lineForward),          ZK2_FIXED(TSPI_lineRemoveFromConference),
        ZK2_FIXED(TSPI_lineSendUserUserInfo), ZK2_FIXED(TSPI_lineSetupConference),
        ZK2_FIXED(TSPI_lineUncompleteCall)};
    return rows;
}

const std::vector<DispatchRow>& fixedRows()
{
    // The pointers passed to these are made-up addresses. An operation listed here must therefore
    // not read or write through its arguments. One that starts to do so needs a test of its own
    // with real buffers.
    static const std::vector<DispatchRow> rows = {ZK2_FIXED(TSPI_lineDevSpecific),
                                                  ZK2_FIXED(TSPI_lineDevSpecificFeature),
                                                  ZK2_FIXED(TSPI_lineDropNoOwner),
                                                  ZK2_FIXED(TSPI_lineDropOnClose),
                                                  ZK2_FIXED(TSPI_lineGatherDigits),
                                                  ZK2_FIXED(TSPI_lineGenerateDigits),
                                                  ZK2_FIXED(TSPI_lineGenerateTone),
                                                  ZK2_FIXED(TSPI_lineGetDevConfig),
                                                  ZK2_FIXED(TSPI_lineGetIcon),
                                                  ZK2_FIXED(TSPI_lineMonitorDigits),
                                                  ZK2_FIXED(TSPI_lineMonitorMedia),
                                                  ZK2_FIXED(TSPI_lineMonitorTones),
                                                  ZK2_FIXED(TSPI_lineNegotiateExtVersion),
                                                  ZK2_FIXED(TSPI_linePark),
                                                  ZK2_FIXED(TSPI_linePickup),
                                                  ZK2_FIXED(TSPI_lineReleaseUserUserInfo),
                                                  ZK2_FIXED(TSPI_lineSecureCall),
                                                  ZK2_FIXED(TSPI_lineSelectExtVersion),
                                                  ZK2_FIXED(TSPI_lineSetCallData),
                                                  ZK2_FIXED(TSPI_lineSetCallParams),
                                                  ZK2_FIXED(TSPI_lineSetCallQualityOfService),
                                                  ZK2_FIXED(TSPI_lineSetCallTreatment),
                                                  ZK2_FIXED(TSPI_lineSetCurrentLocation),
                                                  ZK2_FIXED(TSPI_lineSetDevConfig),
                                                  ZK2_FIXED(TSPI_lineSetLineDevStatus),
                                                  ZK2_FIXED(TSPI_lineSetMediaControl),
                                                  ZK2_FIXED(TSPI_lineSetTerminal),
                                                  ZK2_FIXED(TSPI_lineUnpark),
                                                  ZK2_FIXED(TSPI_phoneClose),
                                                  ZK2_FIXED(TSPI_phoneDevSpecific),
                                                  ZK2_FIXED(TSPI_phoneGetButtonInfo),
                                                  ZK2_FIXED(TSPI_phoneGetData),
                                                  ZK2_FIXED(TSPI_phoneGetDevCaps),
                                                  ZK2_FIXED(TSPI_phoneGetDisplay),
                                                  ZK2_FIXED(TSPI_phoneGetExtensionID),
                                                  ZK2_FIXED(TSPI_phoneGetGain),
                                                  ZK2_FIXED(TSPI_phoneGetHookSwitch),
                                                  ZK2_FIXED(TSPI_phoneGetIcon),
                                                  ZK2_FIXED(TSPI_phoneGetID),
                                                  ZK2_FIXED(TSPI_phoneGetLamp),
                                                  ZK2_FIXED(TSPI_phoneGetRing),
                                                  ZK2_FIXED(TSPI_phoneGetStatus),
                                                  ZK2_FIXED(TSPI_phoneGetVolume),
                                                  ZK2_FIXED(TSPI_phoneNegotiateExtVersion),
                                                  ZK2_FIXED(TSPI_phoneNegotiateTSPIVersion),
                                                  ZK2_FIXED(TSPI_phoneOpen),
                                                  ZK2_FIXED(TSPI_phoneSelectExtVersion),
                                                  ZK2_FIXED(TSPI_phoneSetButtonInfo),
                                                  ZK2_FIXED(TSPI_phoneSetData),
                                                  ZK2_FIXED(TSPI_phoneSetDisplay),
                                                  ZK2_FIXED(TSPI_phoneSetGain),
                                                  ZK2_FIXED(TSPI_phoneSetHookSwitch),
                                                  ZK2_FIXED(TSPI_phoneSetLamp),
                                                  ZK2_FIXED(TSPI_phoneSetRing),
                                                  ZK2_FIXED(TSPI_phoneSetStatusMessages),
                                                  ZK2_FIXED(TSPI_phoneSetVolume),
                                                  ZK2_FIXED(TSPI_providerCreatePhoneDevice),
                                                  ZK2_FIXED(TSPI_providerFreeDialogInstance),
                                                  ZK2_FIXED(TSPI_providerGenericDialogData),
                                                  ZK2_FIXED(TSPI_providerInstall),
                                                  ZK2_FIXED(TSPI_providerRemove),
                                                  ZK2_FIXED(TUISPI_lineConfigDialogEdit),
                                                  ZK2_FIXED(TUISPI_phoneConfigDialog),
                                                  ZK2_FIXED(TUISPI_providerGenericDialog),
                                                  ZK2_FIXED(TUISPI_providerGenericDialogData)};
    return rows;
}

class ProviderTest : public ::testing::Test {
protected:
    // Each test begins with a fresh provider that has two lines, with device IDs 7 and 8.
    void SetUp() override { provider.init(); }
    TestProvider provider;
};

TEST_F(ProviderTest, ForwardedOperationsReachTheirTargetWithArgumentsAndResultUnchanged)
{
    // The second line is the target, so a lookup that simply took the first line would not pass.
    FakeLine& second = provider.line(1);
    second.recordOpenClose = true;
    const HDRVCALL call = second.addCall(1);
    const HDRVCALL otherCall = second.addCall(2);
    provider.line(0).addCall(3);  // a call on another line must not attract anything
    // The value needs more than 32 bits, so a handle cut short on its way would no longer be
    // found.
    const HDRVLINE hdLine = handle(0x123400000010);
    // Registered directly, because in recording mode the line's open gives out no handle.
    ASSERT_EQ(provider.registerOpenLine(&second, hdLine), 0);
    // 8 is the device ID of the second line: base 7 plus index 1.
    const Handles h{bitsOf(hdLine), 8, bitsOf(call), bitsOf(otherCall)};

    // The seed goes up with each row, so values left over from an earlier operation cannot match.
    std::uint64_t seed = 1;
    for (const DispatchRow& row : forwardedRows()) {
        SCOPED_TRACE(row.name);
        Fixed fixed;
        // For TSPI_lineSwapHold this puts the first call's handle at index 1 and the second one's
        // at index 2.
        for (const auto& [index, arg] : row.fixed)
            fixed[index] = resolve(arg, h);
        // Cleared for each row, so the count of one below covers this operation alone. It catches
        // an operation that reaches two targets as well as one that reaches none.
        provider.log.calls.clear();
        ArgBits sent;
        // The recorded result 0x3456 matters for open and close. The provider takes it as a
        // failure, so the close in the first row leaves the handle registered for the rows after
        // it, and the open registers nothing from its made-up address.
        EXPECT_EQ(row.call(provider, seed++, fixed, sent), provider.log.result);
        ASSERT_EQ(provider.log.calls.size(), 1u);
        EXPECT_EQ(provider.log.calls[0].name, row.name);
        EXPECT_EQ(provider.log.calls[0].args, sent);
    }
}

TEST_F(ProviderTest, FixedOperationsAnswerZeroAndReachNoLine)
{
    // A line with a call on it exists, so an empty log at the end is not due to the lack of a
    // target.
    provider.line(0).addCall(1);
    std::uint64_t seed = 1;
    for (const DispatchRow& row : fixedRows()) {
        SCOPED_TRACE(row.name);
        ArgBits sent;
        // The made-up handles belong to no line or call. An operation that looked one up would be
        // likely to answer with an error code, which fails here as well.
        EXPECT_EQ(row.call(provider, seed++, {}, sent), 0);
    }
    EXPECT_TRUE(provider.log.calls.empty());
}

// An asynchronous function answers a request ID or an error; the features the
// telephone lacks are refused at once and never reach a line.
TEST_F(ProviderTest, FeaturesTheTelephoneLacksAreRefusedAtOnce)
{
    provider.line(0).addCall(1);
    std::uint64_t seed = 1;
    for (const DispatchRow& row : unavailableRows()) {
        SCOPED_TRACE(row.name);
        ArgBits sent;
        EXPECT_EQ(row.call(provider, seed++, {}, sent), LINEERR_OPERATIONUNAVAIL);
    }
    EXPECT_TRUE(provider.log.calls.empty());
    // The rows above compare with the symbol, so a wrong definition of it would pass there. This
    // line fixes its numeric value.
    EXPECT_EQ(static_cast<DWORD>(LINEERR_OPERATIONUNAVAIL), 0x80000049u);
}

TEST_F(ProviderTest, PhoneNegotiationWritesNoVersion)
{
    // A recognisable start value. The range offered below runs from 0 to the highest number, so
    // the unchanged value is not the outcome of a range that failed to match.
    DWORD version = 0xDEAD;
    EXPECT_EQ(provider.TSPI_phoneNegotiateTSPIVersion(0, 0, 0xFFFFFFFF, &version), 0);
    EXPECT_EQ(version, 0xDEADu);
}

// ----------------------------------------------------- version negotiation

TEST_F(ProviderTest, NegotiatesTheTspiVersion)
{
    struct Case {
        DWORD deviceID, low, high;
        LONG result;
        DWORD version;  // 0xDEAD: left as it was
    };
    // The provider supports 0x00020000, and both ends of the offered range count as part of it. A
    // range of just that version succeeds, while a low end of 0x00020001 or a high end of
    // 0x0001FFFF misses it by one. The device IDs 6 and 9 lie directly beside the valid 7 and 8.
    const Case cases[] = {
        {INITIALIZE_NEGOTIATION, 0x00010003, 0x00010004, 0, 0x00020000},  // range not consulted
        {INITIALIZE_NEGOTIATION, 0x00030000, 0x00030001, 0, 0x00020000},
        {7, 0x00010004, 0x00030000, 0, 0x00020000},
        {8, 0x00020000, 0x00020000, 0, 0x00020000},
        {7, 0x00020001, 0x00030000, LINEERR_INCOMPATIBLEAPIVERSION, 0xDEAD},
        {7, 0x00010000, 0x0001FFFF, LINEERR_INCOMPATIBLEAPIVERSION, 0xDEAD},
        {6, 0x00010000, 0x00030000, LINEERR_OPERATIONFAILED, 0xDEAD},  // below the base
        {9, 0x00010000, 0x00030000, LINEERR_OPERATIONFAILED, 0xDEAD},  // past the last line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceID);
        // Set anew for each case, so a version written by an earlier case cannot hide a missing
        // write.
        DWORD version = 0xDEAD;
        EXPECT_EQ(provider.TSPI_lineNegotiateTSPIVersion(c.deviceID, c.low, c.high, &version),
                  c.result);
        EXPECT_EQ(version, c.version);
    }
    EXPECT_EQ(static_cast<DWORD>(LINEERR_INCOMPATIBLEAPIVERSION), 0x8000000Cu);
    EXPECT_EQ(provider.TSPI_lineNegotiateTSPIVersion(INITIALIZE_NEGOTIATION, 0, 0, nullptr),
              LINEERR_INVALPOINTER);
}

// ------------------------------------------------------------------ lookups

TEST_F(ProviderTest, LinesGetDeviceIDsFromTheBaseInIndexOrder)
{
    EXPECT_EQ(provider.line(0).deviceID(), 7u);
    EXPECT_EQ(provider.line(1).deviceID(), 8u);
    EXPECT_EQ(provider.lineByDeviceID(7), &provider.line(0));
    EXPECT_EQ(provider.lineByDeviceID(8), &provider.line(1));
    // 6 and 9 are the neighbours of the valid range, and the highest number checks that an ID far
    // outside it finds nothing either.
    EXPECT_EQ(provider.lineByDeviceID(6), nullptr);
    EXPECT_EQ(provider.lineByDeviceID(9), nullptr);
    EXPECT_EQ(provider.lineByDeviceID(0xFFFFFFFF), nullptr);
}

TEST_F(ProviderTest, DeviceIDRangeNearTheTopOfTheNumberSpaceDoesNotWrap)
{
    // Two lines are built, but only the first fits: it gets the highest device ID, and the second
    // would need a number beyond 32 bits.
    provider.init(0xFFFFFFFF);
    EXPECT_TRUE(provider.isLineDeviceID(0xFFFFFFFF));
    EXPECT_FALSE(provider.isLineDeviceID(0));  // base + 1 wraps to 0
    EXPECT_EQ(provider.lineByDeviceID(0), nullptr);
}

TEST_F(ProviderTest, OpenRegistersTheHandleTheLineGaveAndCloseRemovesIt)
{
    FakeLine& line = provider.line(1);
    // The line chooses the handle and writes it through the caller's pointer. The provider then
    // files that value as the key for later lookups.
    line.handleToGive = handle(0x200000000008);
    HDRVLINE given = nullptr;
    EXPECT_EQ(provider.TSPI_lineOpen(8, nullptr, &given, kTspiVersion, nullptr), 0);
    EXPECT_EQ(given, line.handleToGive);
    EXPECT_EQ(provider.lineByHandle(given), &line);

    line.closeResult = LINEERR_OPERATIONFAILED;  // a failed close keeps the handle
    EXPECT_EQ(provider.TSPI_lineClose(given), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(provider.lineByHandle(given), &line);

    line.closeResult = 0;
    EXPECT_EQ(provider.TSPI_lineClose(given), 0);
    EXPECT_EQ(provider.lineByHandle(given), nullptr);
    // The handle is gone, so the provider refuses it by itself. The line would have answered 0.
    EXPECT_EQ(provider.TSPI_lineClose(given), LINEERR_INVALLINEHANDLE);
}

TEST_F(ProviderTest, FailedOpenRegistersNothing)
{
    FakeLine& line = provider.line(0);
    line.openResult = LINEERR_RESOURCEUNAVAIL;
    // The fake does not hand this value out when the open fails, so the lookup below asks for it
    // directly instead of using the null handle in given.
    line.handleToGive = handle(0x40);
    HDRVLINE given = nullptr;
    EXPECT_EQ(provider.TSPI_lineOpen(7, nullptr, &given, kTspiVersion, nullptr),
              LINEERR_RESOURCEUNAVAIL);
    EXPECT_EQ(provider.lineByHandle(handle(0x40)), nullptr);
    // No line has device ID 9. The code differs from the one that the first line is set to answer,
    // which shows that no line was asked.
    EXPECT_EQ(provider.TSPI_lineOpen(9, nullptr, &given, kTspiVersion, nullptr),
              LINEERR_OPERATIONFAILED);
}

TEST_F(ProviderTest, UnknownLineHandlesAndNullStructuresAreRefused)
{
    const HDRVLINE unknown = handle(0x99);
    LINEDEVSTATUS status{};
    DWORD value = 0;
    EXPECT_EQ(provider.TSPI_lineClose(unknown), LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(static_cast<DWORD>(LINEERR_INVALLINEHANDLE), 0x8000002Bu);
    EXPECT_EQ(provider.TSPI_lineGetLineDevStatus(unknown, &status), LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(provider.TSPI_lineGetNumAddressIDs(unknown, &value), LINEERR_INVALLINEHANDLE);
    // The handle is unknown as well, yet the answer is the code for the missing structure. The
    // null check thus comes before the lookup, and changing that order would change what callers
    // see.
    EXPECT_EQ(provider.TSPI_lineGetLineDevStatus(unknown, nullptr), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(provider.TSPI_lineGetAddressStatus(unknown, 0, nullptr), LINEERR_OPERATIONFAILED);
    // Device ID 7 is valid here, so the null structure is the sole reason for the refusal.
    EXPECT_EQ(provider.TSPI_lineGetDevCaps(7, kTspiVersion, 0, nullptr), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(provider.TSPI_lineGetAddressCaps(7, 0, kTspiVersion, 0, nullptr),
              LINEERR_OPERATIONFAILED);
    EXPECT_TRUE(provider.log.calls.empty());
}

TEST_F(ProviderTest, CallLookupsReportTheirOwnCodes)
{
    const HDRVCALL first = provider.line(0).addCall(1);
    const HDRVCALL onOtherLine = provider.line(1).addCall(2);
    // A value that no call in this test has, used to tell an unknown call from one that sits on
    // the wrong line.
    const HDRVCALL unknown = reinterpret_cast<HDRVCALL>(0xFFFF0077);
    LINECALLSTATUS status{};
    LINECALLINFO info{};
    DWORD id = 0;

    // Both calls exist but on different lines, which is a failed operation and not an invalid
    // handle. An unknown handle in either position gives the invalid handle code instead.
    EXPECT_EQ(provider.TSPI_lineSwapHold(1, first, onOtherLine), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(provider.TSPI_lineSwapHold(1, first, unknown), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(provider.TSPI_lineSwapHold(1, unknown, first), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(provider.TSPI_lineAddToConference(1, first, onOtherLine), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(provider.TSPI_lineCompleteTransfer(1, first, unknown, nullptr, nullptr, 0),
              LINEERR_INVALCALLHANDLE);
    // Deviates from the next two queries: for an unknown call this one answers with the general
    // failure code.
    EXPECT_EQ(provider.TSPI_lineGetCallAddressID(unknown, &id), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(provider.TSPI_lineGetCallStatus(unknown, &status), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(provider.TSPI_lineGetCallInfo(unknown, &info), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(provider.TSPI_lineGetCallStatus(first, nullptr), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(provider.TSPI_lineGetCallInfo(first, nullptr), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(provider.TSPI_lineDrop(1, nullptr, nullptr, 0), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(provider.lineOfCall(onOtherLine), &provider.line(1));
    EXPECT_TRUE(provider.log.calls.empty());
}

// A line whose lock another thread holds (a request or an event on it) does
// not hold up a query for a call on another line: the provider finds the
// call's line in its own map.
TEST_F(ProviderTest, CallQueryNeverWaitsForAnotherLine)
{
    using namespace std::chrono_literals;
    const HDRVCALL onSecondLine = provider.line(1).addCall(2);
    // Guards the two flags below and has nothing to do with the line's own lock.
    std::mutex held;
    std::condition_variable changed;
    bool locked = false;
    bool release = false;
    std::thread holder([&] {
        // Waiting on the condition variable gives up the flag mutex but not this lock, so the
        // first line stays locked until the thread ends.
        std::lock_guard<std::mutex> lineLock(provider.line(0).mutex());
        std::unique_lock<std::mutex> lock(held);
        locked = true;
        changed.notify_all();
        // The limit of 30 seconds lets the thread finish by itself if the release does not come.
        changed.wait_for(lock, 30s, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(held);
        // The condition is checked before waiting, so a notification sent earlier is not missed.
        changed.wait(lock, [&] { return locked; });
    }
    std::atomic<bool> answered{false};
    std::thread query([&] {
        LINECALLSTATUS status{};
        status.dwTotalSize = sizeof status;
        provider.TSPI_lineGetCallStatus(onSecondLine, &status);
        answered = true;
    });
    // Shorter than the holder's 30 seconds, so normally the first line is still locked when this
    // wait gives up.
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    while (!answered.load() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(1ms);
    // Read before the release. Afterwards even a query that had been blocked would finish, and the
    // result would say nothing.
    const bool answeredWhileHeld = answered.load();
    {
        std::lock_guard<std::mutex> lock(held);
        release = true;
        changed.notify_all();
    }
    // Both threads are joined before the result is checked. With the line released, a query that
    // was blocked can finish too, so the second join returns.
    holder.join();
    query.join();
    EXPECT_TRUE(answeredWhileHeld);
    EXPECT_EQ(provider.lineOfCall(onSecondLine), &provider.line(1));
}

TEST_F(ProviderTest, GetIDChoosesItsTargetBySelector)
{
    const HDRVCALL call = provider.line(0).addCall(1);
    VARSTRING id{};
    // Selecting by line and by address both go through the line handle, so an unknown one gives
    // the same code for both.
    EXPECT_EQ(provider.TSPI_lineGetID(handle(0x5), 0, nullptr, LINECALLSELECT_LINE, &id, nullptr,
                                      nullptr),
              LINEERR_INVALLINEHANDLE);
    EXPECT_EQ(provider.TSPI_lineGetID(handle(0x5), 0, nullptr, LINECALLSELECT_ADDRESS, &id, nullptr,
                                      nullptr),
              LINEERR_INVALLINEHANDLE);
    // The line handle is null, but with this selector the call handle decides, and so the code is
    // the one for calls.
    EXPECT_EQ(provider.TSPI_lineGetID(nullptr, 0, reinterpret_cast<HDRVCALL>(0xFFFF0009),
                                      LINECALLSELECT_CALL, &id, nullptr, nullptr),
              LINEERR_INVALCALLHANDLE);
    // The call exists, so the refusal comes from the selector and not from a failed lookup.
    EXPECT_EQ(
        provider.TSPI_lineGetID(nullptr, 0, call, LINECALLSELECT_DEVICEID, &id, nullptr, nullptr),
        LINEERR_OPERATIONFAILED);
    EXPECT_TRUE(provider.log.calls.empty());
}

TEST(LineHandleMap, KeysAreFullPointerSizedHandles)
{
    // Two handles that agree in their lower 32 bits are two different lines.
    LineHandleMap map;
    // Both values have 0x10 in their lower half and differ above it.
    const HDRVLINE a = handle(0x0000000100000010);
    const HDRVLINE b = handle(0x0000000200000010);
    EXPECT_EQ(map.insert(a, 7), 0);
    EXPECT_EQ(map.insert(b, 8), 0);
    // A refused insert leaves the first entry alone: the lookup below still finds 7 and not 9.
    EXPECT_EQ(map.insert(a, 9), LINEERR_OPERATIONFAILED);  // keys are unique
    EXPECT_EQ(map.insert(nullptr, 9), LINEERR_OPERATIONFAILED);
    DWORD id = 0;
    ASSERT_TRUE(map.find(a, id));
    EXPECT_EQ(id, 7u);
    ASSERT_TRUE(map.find(b, id));
    EXPECT_EQ(id, 8u);
    // The shared lower half on its own is not a key.
    EXPECT_FALSE(map.find(handle(0x10), id));
    // Removing one of the two must leave the other, which the lookups after this line check.
    EXPECT_EQ(map.erase(a), 0);
    EXPECT_FALSE(map.find(a, id));
    EXPECT_TRUE(map.find(b, id));
    EXPECT_EQ(map.erase(nullptr), LINEERR_OPERATIONFAILED);
    map.clear();
    EXPECT_EQ(map.erase(b), LINEERR_OPERATIONFAILED);  // empty map
}

TEST_F(ProviderTest, LookupsRunSafelyWhileOtherThreadsOpenAndCloseLines)
{
    // TAPI opens and closes lines on some threads while requests on others
    // look lines up by handle; the sanitizer builds see any unguarded access.
    FakeLine& steady = provider.line(1);
    // This line is opened once and stays open, so a lookup of its handle has no excuse to fail
    // while the other line comes and goes.
    steady.handleToGive = handle(0x800000000001);
    HDRVLINE steadyHandle = nullptr;
    ASSERT_EQ(provider.TSPI_lineOpen(8, nullptr, &steadyHandle, kTspiVersion, nullptr), 0);
    std::atomic<int> misses{0};
    std::atomic<bool> done{false};
    // Holds back the open and close loop until the reader is running. Otherwise the loop could be
    // over before the first lookup.
    std::promise<void> started;
    std::thread reader([&] {
        started.set_value();
        // The upper limit ends the thread even if the flag were not set.
        for (int i = 0; i < 1000000 && !done.load(); ++i) {
            DWORD count = 0;
            // The steady line is always found; a churning handle may or may not be.
            if (provider.TSPI_lineGetNumAddressIDs(steadyHandle, &count) != provider.log.result)
                ++misses;
            // The remainder picks one of the 64 handles from 0x900000000000 to 0x90000000003F, the
            // same ones that the main thread opens and closes.
            const LONG churned =
                provider.TSPI_lineGetNumAddressIDs(handle(0x900000000000 + i % 64), &count);
            // Either the line was found and answered, or the handle was not registered at that
            // moment. Another result would mean that the lookup saw something in between.
            if (churned != provider.log.result && churned != LINEERR_INVALLINEHANDLE)
                ++misses;
            // Keeps the log from growing with the number of rounds. The reader can do this without
            // a lock because the open and close calls of the main thread are not recorded, so no
            // other thread touches the log.
            if (provider.log.calls.size() > 1000)
                provider.log.calls.clear();
        }
    });
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    FakeLine& churning = provider.line(0);
    for (std::uintptr_t i = 1; i <= 5000; ++i) {
        // Handles repeat after 64 rounds. That does not clash with the rule of unique keys,
        // because each handle is closed again before the next open.
        churning.handleToGive = handle(0x900000000000 + i % 64);
        HDRVLINE given = nullptr;
        EXPECT_EQ(provider.TSPI_lineOpen(7, nullptr, &given, kTspiVersion, nullptr), 0);
        EXPECT_EQ(provider.TSPI_lineClose(given), 0);
    }
    // Tells the reader to stop early, so the join does not wait for its remaining rounds.
    done = true;
    reader.join();
    EXPECT_EQ(misses.load(), 0);
}

// --------------------------------------------------------- initialisation

TEST_F(ProviderTest, SecondInitRebuildsTheLinesFromScratch)
{
    // This reference ends with the initialisation below and must not be used after it.
    FakeLine& old = provider.line(0);
    old.handleToGive = handle(0x30);
    HDRVLINE given = nullptr;
    ASSERT_EQ(provider.TSPI_lineOpen(7, nullptr, &given, kTspiVersion, nullptr), 0);
    provider.linesToBuild = 3;
    // The three new lines get the device IDs 20, 21 and 22.
    provider.init(20);
    // One run comes from SetUp and one from the call above.
    EXPECT_EQ(provider.builds, 2);
    EXPECT_EQ(provider.numLines(), 3u);
    EXPECT_EQ(provider.line(2).deviceID(), 22u);
    // The handle was registered before the second initialisation. If it survived, it would lead to
    // a device ID of the old numbering.
    EXPECT_EQ(provider.lineByHandle(handle(0x30)), nullptr);
    EXPECT_EQ(provider.lineDeviceIDBase(), 20u);
}

TEST_F(ProviderTest, InitReportsWhatBuildingTheLinesReportsAndKeepsThem)
{
    provider.createResult = LINEERR_OPERATIONFAILED;
    provider.linesToBuild = 1;
    // Called directly because init drops the result. The caller announces 5 lines but one is
    // built, and the provider counts the one.
    EXPECT_EQ(provider.TSPI_providerInit(kTspiVersion, 1, 0, 0, 5, 1, nullptr, nullptr),
              LINEERR_OPERATIONFAILED);
    EXPECT_EQ(provider.numLines(), 1u);
}

TEST_F(ProviderTest, AddLineRefusesNoLine)
{
    EXPECT_EQ(provider.addLine(nullptr), LINEERR_OPERATIONFAILED);
}

TEST_F(ProviderTest, ShutdownLeavesNoLineRegisteredAndAnswersZero)
{
    provider.line(0).handleToGive = handle(0x30);
    HDRVLINE given = nullptr;
    ASSERT_EQ(provider.TSPI_lineOpen(7, nullptr, &given, kTspiVersion, nullptr), 0);
    // Shutdown forgets the open handles but keeps the line objects, so the count checked below is
    // still 2.
    EXPECT_EQ(provider.TSPI_providerShutdown(kTspiVersion, 1), 0);
    EXPECT_EQ(provider.lineByHandle(given), nullptr);
    EXPECT_EQ(provider.numLines(), 2u);
}

// ------------------------------------------------------- user interface

TEST_F(ProviderTest, ConfigDialogsOpenTheOneDialogForTheirOwner)
{
    const HWND owner = reinterpret_cast<HWND>(0x4242);
    // The window is at a different position in the two calls. The list of owners shows that each
    // picks the right argument.
    EXPECT_EQ(provider.TUISPI_lineConfigDialog(nullptr, 8, owner, nullptr), 0x55);
    EXPECT_EQ(provider.TUISPI_providerConfig(nullptr, owner, 1), 0x55);
    EXPECT_EQ(provider.dialogOwners, (std::vector<HWND>{owner, owner}));
    // Answers 0 and not the dialog's 0x55, unlike the two operations above.
    EXPECT_EQ(provider.TSPI_providerConfig(owner, 1), 0);
}

// The user-interface library is named by its full path, never by a bare name
// the loading application would look for along its search order. A provider
// without a module of its own is the program's (as GetModuleFileName(NULL)).
TEST_F(ProviderTest, UIIdentifyNamesThisModuleByItsFullPath)
{
    WCHAR name[260];
    // Filled with a value other than zero, so the end of the string must come from the provider
    // and not from an empty buffer.
    std::memset(name, 0xFF, sizeof name);
    EXPECT_EQ(provider.TSPI_providerUIIdentify(name), 0);
    const std::u16string path(reinterpret_cast<const char16_t*>(name));
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], u'/');
    // The test provider is built without a module, so the path is that of the running test
    // program.
    EXPECT_NE(path.find(u"tsp_provider_test"), std::u16string::npos);
    EXPECT_EQ(provider.TSPI_providerUIIdentify(nullptr), LINEERR_INVALPOINTER);
}

}  // namespace
