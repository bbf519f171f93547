// The exported wrappers: every one reaches the provider operation of its
// name with all arguments unchanged and returns its result unchanged; without
// a provider each answers LINEERR_NOMEM or PHONEERR_NOMEM.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "provider/provider_module.h"
#include "provider/tsp_provider.h"
#include "tests/provider/distinct_args.h"

// The list in tspi_exports.inc is expanded three times in these tests, each time with another
// meaning of ZK2_EXPORT. Here a row becomes the C prototype of the wrapper; later it becomes an
// override and a table row.
#define ZK2_EXPORT(kind, name, params, args) extern "C" LONG TSPIAPI name params;
#include "tapi/tspi_exports.inc"
#undef ZK2_EXPORT
// Declared by hand because it does not follow the rule of the list: it answers 0 even when there
// is no provider.
extern "C" LONG TSPIAPI TSPI_providerConfig(HWND hwndOwner, DWORD dwPermanentProviderID);

namespace {

// Neither 0 nor one of the NOMEM codes, so a wrapper that made up its own result would show.
constexpr LONG kProviderResult = 0x2345;

// Overrides every exported operation and records what it received.
class RecordingProvider : public TspProvider {
public:
    RecordingProvider()
        : TspProvider(nullptr)
    {
    }
    LONG showConfigDialog(HWND) override { return 0; }
    LONG createDevices() override { return 0; }

// The args column brings its own parentheses, which is why bitsOfAll stands in front of it without
// any. The override keyword turns a name or parameter list that differs from the provider's into a
// compile error.
#define ZK2_EXPORT(kind, name, params, args)                                                       \
    LONG name params override                                                                      \
    {                                                                                              \
        return record(#name, bitsOfAll args);                                                      \
    }
#include "tapi/tspi_exports.inc"
#undef ZK2_EXPORT

    std::vector<Recorded> calls;

private:
    LONG record(const char* name, ArgBits args)
    {
        calls.push_back({name, std::move(args)});
        return kProviderResult;
    }
};

// The argument types are deduced from the function pointer and the index sequence numbers them.
// The values are computed twice, which is sound because distinctValue depends on seed and index
// alone. With seed 1, a 32-bit argument at index 1 is 0x1000 + 0x100 + 0x11 = 0x1111.
template <typename... A, std::size_t... I>
LONG callWith(LONG(TSPIAPI* fn)(A...), std::uint64_t seed, ArgBits& sent, std::index_sequence<I...>)
{
    sent = bitsOfAll(distinctValue<A>(seed, I)...);
    return fn(distinctValue<A>(seed, I)...);
}

template <typename... A>
LONG callExport(LONG(TSPIAPI* fn)(A...), std::uint64_t seed, ArgBits& sent)
{
    return callWith(fn, seed, sent, std::index_sequence_for<A...>{});
}

struct ExportRow {
    const char* name;
    LONG errorWithoutProvider;
    LONG (*call)(std::uint64_t, ArgBits&);
};

const std::vector<ExportRow>& exportRows()
{
    // The kind column is pasted in front of ERR_NOMEM, so LINE gives LINEERR_NOMEM. The lambda
    // captures nothing and therefore converts to the plain function pointer in ExportRow.
    static const std::vector<ExportRow> rows = {
#define ZK2_EXPORT(kind, name, params, args)                                                       \
    {#name, kind##ERR_NOMEM,                                                                       \
     [](std::uint64_t seed, ArgBits& sent) { return callExport(&::name, seed, sent); }},
#include "tapi/tspi_exports.inc"
#undef ZK2_EXPORT
    };
    return rows;
}

// The module's provider is state shared by the whole test program. Each test starts without one,
// and the provider found before is put back afterwards.
class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = exchangeModuleProvider(nullptr); }
    void TearDown() override { exchangeModuleProvider(previous_); }
    TspProvider* previous_ = nullptr;
};

TEST_F(ExportsTest, EveryWrapperPassesAllArgumentsAndTheResultUnchanged)
{
    RecordingProvider provider;
    exchangeModuleProvider(&provider);
    // Pins the length of the list, so a row that is dropped by mistake cannot go unnoticed.
    ASSERT_EQ(exportRows().size(), 57u);
    std::uint64_t seed = 1;
    for (const ExportRow& row : exportRows()) {
        SCOPED_TRACE(row.name);
        provider.calls.clear();
        ArgBits sent;
        EXPECT_EQ(row.call(seed++, sent), kProviderResult);
        ASSERT_EQ(provider.calls.size(), 1u);
        EXPECT_EQ(provider.calls[0].name, row.name);
        EXPECT_EQ(provider.calls[0].args, sent);
    }
    // The local provider is destroyed when this body ends, before TearDown runs, so the module
    // must let go of it here.
    exchangeModuleProvider(nullptr);
}

TEST_F(ExportsTest, WithoutProviderLineFunctionsAnswerNoMemAndPhoneFunctionsPhoneNoMem)
{
    for (const ExportRow& row : exportRows()) {
        SCOPED_TRACE(row.name);
        // True when the name starts with TSPI_phone. The expected code is thus derived from the
        // name and checks the kind column of the list.
        const bool phone = std::string(row.name).rfind("TSPI_phone", 0) == 0;
        EXPECT_EQ(row.errorWithoutProvider, phone ? PHONEERR_NOMEM : LINEERR_NOMEM);
        ArgBits sent;
        EXPECT_EQ(row.call(1, sent), row.errorWithoutProvider);
    }
    EXPECT_EQ(static_cast<DWORD>(LINEERR_NOMEM), 0x80000044u);
    EXPECT_EQ(static_cast<DWORD>(PHONEERR_NOMEM), 0x9000001Au);
}

TEST_F(ExportsTest, ProviderConfigAnswersZeroWithAndWithoutProvider)
{
    EXPECT_EQ(TSPI_providerConfig(nullptr, 1), 0);
    RecordingProvider provider;
    exchangeModuleProvider(&provider);
    EXPECT_EQ(TSPI_providerConfig(reinterpret_cast<HWND>(0x10), 2), 0);
    EXPECT_TRUE(provider.calls.empty());
    exchangeModuleProvider(nullptr);
}

TEST_F(ExportsTest, AttachCreatesOneProviderAndDetachDestroysIt)
{
    // SetUp has left the module without a provider, so this attach has to create one.
    attachModuleProvider(nullptr);
    TspProvider* first = moduleProvider();
    ASSERT_NE(first, nullptr);
    attachModuleProvider(nullptr);  // a second attach keeps the first provider
    EXPECT_EQ(moduleProvider(), first);
    detachModuleProvider();
    EXPECT_EQ(moduleProvider(), nullptr);
}

}  // namespace
