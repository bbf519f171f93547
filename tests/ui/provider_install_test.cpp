// Finding the provider in TAPI's provider list, and deleting its key.
#include "ui/provider_install.h"
#include "ui/provider_install_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/registry.h"
#include "tests/config/prefix_fixture.h"
#include "tests/ui/provider_list_bytes.h"

namespace {

// A provider list as TAPI fills it: the fixed part, the entries, then the
// file names. Fills only as much as the caller's dwTotalSize allows.
class StandInProviderList {
public:
    explicit StandInProviderList(std::vector<std::string> fileNames)
        : names_(std::move(fileNames))
    {
    }

    // Acts as the list call: reads the caller's dwTotalSize from the buffer, notes it, and writes
    // back either the whole list or only the fixed part. The buffer must hold at least a
    // LINEPROVIDERLIST, because the header is read and written whatever size is stated.
    LONG operator()(DWORD apiVersion, unsigned char* list)
    {
        // Counted before the version check, so a refused call adds to calls() but leaves no entry
        // in sizes().
        ++calls_;
        if (apiVersion != 0x00020000)
            return LINEERR_INCOMPATIBLEAPIVERSION;
        LINEPROVIDERLIST header;
        std::memcpy(&header, list, sizeof header);
        sizes_.push_back(header.dwTotalSize);
        const std::vector<unsigned char> full = build(header.dwTotalSize);
        std::memcpy(&header, full.data(), sizeof header);
        // With too little room only the header goes back, which still carries dwNeededSize;
        // copying more would write past the caller's buffer.
        std::memcpy(list, full.data(),
                    header.dwTotalSize >= full.size() ? full.size() : sizeof header);
        return 0;
    }

    int calls() const { return calls_; }
    const std::vector<DWORD>& sizes() const { return sizes_; }

private:
    // Builds the full list first and then adapts its header to the caller's size. dwNeededSize
    // keeps the full length in both cases, and that is how the caller learns what to ask for next.
    std::vector<unsigned char> build(DWORD totalSize) const
    {
        std::vector<ProviderListEntry> entries;
        for (std::size_t i = 0; i < names_.size(); ++i) {
            entries.push_back({static_cast<std::uint32_t>(i + 1), names_[i]});
        }
        std::vector<unsigned char> bytes = providerList(entries);
        LINEPROVIDERLIST header;
        std::memcpy(&header, bytes.data(), sizeof header);
        header.dwTotalSize = totalSize;
        // A list that does not fit reports no providers and only the header as used, so the caller
        // finds no entries to read in a buffer that has none.
        if (totalSize < bytes.size()) {
            header.dwUsedSize = sizeof header;
            header.dwNumProviders = 0;
            header.dwProviderListSize = 0;
            header.dwProviderListOffset = 0;
        }
        std::memcpy(bytes.data(), &header, sizeof header);
        return bytes;
    }

    std::vector<std::string> names_;
    int calls_ = 0;
    std::vector<DWORD> sizes_;
};

LONG installedIn(StandInProviderList& list)
{
    // The lambda holds the list by reference, so the calls and sizes are recorded in the test's
    // own object and not in a copy.
    return isProviderInstalled("ZervalisK2.tsp", [&list](DWORD version, unsigned char* bytes) {
        return list(version, bytes);
    });
}

}  // namespace

TEST(ProviderInstall, FindsTheProviderByItsFileNameAfterTheLastBackslash)
{
    struct Case {
        std::vector<std::string> providers;
        LONG expected;
    };
    const Case cases[] = {
        {{}, 0},
        {{"unimdm.tsp", "kmddsp.tsp"}, 0},
        {{"unimdm.tsp", "C:\\Windows\\System32\\zervalisk2.TSP"}, LINEERR_NOMULTIPLEINSTANCE},
        {{"ZERVALISK2.TSP"}, LINEERR_NOMULTIPLEINSTANCE},  // no backslash: compared whole
        {{"C:\\ZervalisK2.tsp\\other.tsp"}, 0},            // only the last part counts
        {{"ZervalisK2.tsp.old", "XZervalisK2.tsp"}, 0},
    };
    for (const Case& c : cases) {
        StandInProviderList list(c.providers);
        EXPECT_EQ(installedIn(list), c.expected) << c.providers.size() << " providers";
    }
}

TEST(ProviderInstall, AsksAgainWithTheSizeTapiNeeds)
{
    StandInProviderList list({"unimdm.tsp", "ZervalisK2.tsp"});
    EXPECT_EQ(installedIn(list), LINEERR_NOMULTIPLEINSTANCE);
    // Fatal on a mismatch, because the lines below index sizes() and need both entries.
    ASSERT_EQ(list.calls(), 2);
    EXPECT_EQ(list.sizes()[0], 24u);
    // Fixed part 24, two entries of 12, then the names with their zeros: 10 + 1 for unimdm.tsp and
    // 14 + 1 for ZervalisK2.tsp, 74 bytes in all.
    EXPECT_EQ(list.sizes()[1], 24u + 2 * 12 + 11 + 15);
}

TEST(ProviderInstall, PassesOnTheListsFailure)
{
    const auto failing = [](DWORD, unsigned char*) { return LONG(LINEERR_NOMEM); };
    EXPECT_EQ(isProviderInstalled("ZervalisK2.tsp", failing), LINEERR_NOMEM);
}

TEST(ProviderInstall, IgnoresEntriesOutsideTheList)
{
    // Entries and texts that point past the list's end are skipped, not read.
    const auto broken = [](DWORD, unsigned char* list) {
        LINEPROVIDERLIST header;
        std::memcpy(&header, list, sizeof header);
        const DWORD total = header.dwTotalSize;
        // Room for the fixed part and two entries, 24 + 2 * 12. A smaller buffer gets only this
        // size, and the entries are written once the caller comes back with enough room.
        header.dwNeededSize = 48;
        if (total >= 48) {
            // Far more than the two entries that fit, so a reader trusting the count would run
            // past the 48 bytes.
            header.dwNumProviders = 1000;
            header.dwProviderListOffset = 24;
            // The text is said to start at 4000, well beyond the end of the list.
            const LINEPROVIDERENTRY entry{1, 200, 4000};
            std::memcpy(list + 24, &entry, sizeof entry);
            // Here the offset 40 lies inside the list but the size does not. Added in 32 bits, 40
            // + 0xFFFFFFFF wraps round to 39, which would pass a plain comparison with 48.
            const LINEPROVIDERENTRY second{2, 0xFFFFFFFF, 40};
            std::memcpy(list + 36, &second, sizeof second);
        }
        std::memcpy(list, &header, sizeof header);
        return LONG(0);
    };
    EXPECT_EQ(isProviderInstalled("ZervalisK2.tsp", broken), 0);
}

#ifndef _WIN32
TEST(ProviderInstall, LinuxHasNoProviderListToConsult)
{
    EXPECT_EQ(isProviderInstalled("ZervalisK2.tsp"), 0);
}
#endif

class ProviderRemoveTest : public PrefixTest {};

TEST_F(ProviderRemoveTest, DeletesTheKeyWithAllItsValues)
{
    {
        // The inner block ends this key object's life before the removal, so the test itself no
        // longer holds the key when it is deleted.
        RegistryKey key = RegistryKey::create(kConfigKey);
        ASSERT_TRUE(key.writeDword("NumLines", 1));
        ASSERT_TRUE(key.writeString("Line0", "A,COM1,1"));
        ASSERT_TRUE(key.writeDword("Trace", 3));
        ASSERT_TRUE(
            RegistryKey::create("Software\\Microsoft\\TSPINTERFACE\\Other").writeDword("X", 1));
    }
    EXPECT_EQ(providerRemove(nullptr, nullptr, 7), 0);
    EXPECT_FALSE(RegistryKey::openForReading(kConfigKey).isOpen());
    // The other key must keep its value, which shows that the removal reaches no further than the
    // provider's own key.
    EXPECT_EQ(
        RegistryKey::openForReading("Software\\Microsoft\\TSPINTERFACE\\Other").readDword("X"), 1u);
    // A second removal finds nothing and still succeeds.
    EXPECT_EQ(providerRemove(nullptr, nullptr, 7), 0);
}

TEST_F(ProviderRemoveTest, RefusesAKeyPathWithoutParent)
{
    // A path without a backslash names no parent key and is refused, while a path whose key does
    // not exist counts as already deleted and gives 0.
    EXPECT_EQ(deleteConfigurationKey("ZervalisK2"), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(deleteConfigurationKey("Software\\Nothing\\Here"), 0);
}
