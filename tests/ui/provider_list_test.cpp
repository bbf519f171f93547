// Reading TAPI's provider list for the registration program: which entries
// name our provider file, and how the list is asked for.
#include "ui/provider_list.h"
#include "tests/ui/provider_list_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kOperationFailed = static_cast<std::int32_t>(0x80000048u);
constexpr std::int32_t kNoMemory = static_cast<std::int32_t>(0x80000044u);

std::vector<std::uint32_t> idsIn(const std::vector<unsigned char>& bytes)
{
    return providerIdsNamed(bytes.data(), bytes.size(), "ZervalisK2.tsp");
}

TEST(ProviderList, EntriesNamingTheFileAfterTheirLastBackslashInAnyLetterCase)
{
    const auto bytes = providerList({{1, "unimdm.tsp"},
                                     {7, "C:\\Windows\\System32\\ZervalisK2.tsp"},
                                     {8, "MyZervalisK2.tsp"},
                                     {9, "zervalisk2.TSP"},
                                     {10, "ZervalisK2.tsp\\kmddsp.tsp"},
                                     {11, "ZervalisK2.tsp.old"}});
    EXPECT_EQ(idsIn(bytes), (std::vector<std::uint32_t>{7, 9}));
    EXPECT_TRUE(idsIn(providerList({})).empty());
}

TEST(ProviderList, EntriesAndTextsOutsideTheListAreSkipped)
{
    auto bytes = providerList({{7, "ZervalisK2.tsp"}, {9, "ZervalisK2.tsp"}});
    // The second entry's text lies beyond the end of the list.
    putDword(bytes, 24 + 12 + 8, static_cast<std::uint32_t>(bytes.size() - 4));
    EXPECT_EQ(idsIn(bytes), (std::vector<std::uint32_t>{7}));

    // More providers counted than entries fit into the list.
    auto counted = providerList({{7, "ZervalisK2.tsp"}});
    putDword(counted, 12, 1000000);
    EXPECT_EQ(idsIn(counted), (std::vector<std::uint32_t>{7}));

    // Entries said to start past the end, and a list shorter than its fixed part.
    putDword(counted, 20, 0xFFFFFFF0u);
    EXPECT_TRUE(idsIn(counted).empty());
    EXPECT_TRUE(providerIdsNamed(bytes.data(), 20, "ZervalisK2.tsp").empty());

    // A text without its zero ends with its size.
    auto unterminated = providerList({{7, "ZervalisK2.tspX"}});
    putDword(unterminated, 24 + 4, 14);
    EXPECT_EQ(idsIn(unterminated), (std::vector<std::uint32_t>{7}));
}

TEST(ProviderList, AsksAgainWithTheSizeTapiNeeds)
{
    const auto full = providerList({{7, "ZervalisK2.tsp"}});
    std::vector<std::uint32_t> sizesAsked;
    const FillProviderList fill = [&](std::vector<std::uint32_t>& list) {
        sizesAsked.push_back(list[0]);
        const std::uint32_t needed = 5000;
        if (list[0] < needed) {
            list[1] = needed;
            return 0;
        }
        std::memcpy(list.data(), full.data(), full.size());
        list[0] = sizesAsked.back();
        return 0;
    };
    std::vector<std::uint32_t> ids;
    EXPECT_EQ(registeredProviderIds(fill, "ZervalisK2.tsp", ids), 0);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{7}));
    EXPECT_EQ(sizesAsked, (std::vector<std::uint32_t>{4096, 5000}));
}

TEST(ProviderList, TapiErrorsAndListsThatNeverFitAreReported)
{
    std::vector<std::uint32_t> ids{99};
    int calls = 0;
    const FillProviderList failing = [&](std::vector<std::uint32_t>&) {
        ++calls;
        return kOperationFailed;
    };
    EXPECT_EQ(registeredProviderIds(failing, "ZervalisK2.tsp", ids), kOperationFailed);
    EXPECT_EQ(calls, 1);

    // Each answer asks for more than was given: a bounded number of attempts.
    calls = 0;
    const FillProviderList growing = [&](std::vector<std::uint32_t>& list) {
        ++calls;
        list[1] = list[0] + 1;
        return 0;
    };
    EXPECT_EQ(registeredProviderIds(growing, "ZervalisK2.tsp", ids), kNoMemory);
    EXPECT_LE(calls, 8);

    // A needed size beyond reason is never allocated.
    calls = 0;
    const FillProviderList huge = [&](std::vector<std::uint32_t>& list) {
        ++calls;
        list[1] = 0xFFFFFFF0u;
        return 0;
    };
    EXPECT_EQ(registeredProviderIds(huge, "ZervalisK2.tsp", ids), kNoMemory);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{99}));
}

}  // namespace
