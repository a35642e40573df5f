/*
 * Drives the ledger that knows postings files by size and checksum and keeps that memory as one
 * text value in the Config table. The fixture posts a file in two steps, storing the record first
 * and telling the ledger after. A second ledger built over the same Config stands for a restart,
 * so it shows what was stored and not just held in memory.
 */
#include "orvan/exchange/pick_up_ledger.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/text/xstream.h"
#include "support/test_instance.h"

namespace orvan::test {
namespace {

using enum TPickUpLedger::TCopy;

class PickUpLedger : public testing::Test {
protected:
    /// Stores the file's record as the posting transaction would.
    void Post(TPickUpLedger& ledger, TFingerprint copy) {
        const TInternalValue record = ledger.MakePostedRecord(copy);
        // A failed write ends Post here, so the ledger is not told of a posting that the store
        // does not hold.
        ASSERT_TRUE(Instance.Config.SetValue(TSQLConfig::StateSection, record.Key, record.Value));
        ledger.OnPosted(record);
    }

    TTestInstance Instance;
    TPickUpLedger Ledger{Instance.Config};
};

TEST_F(PickUpLedger, TellsTheNewestFileInItsPlaceFromTheOlderOnesAndFromNewOnes) {
    // One more file than the ledger remembers: the cases below take 17 as the newest, so 16 are
    // kept and file 1 has dropped out.
    for (uint32_t file = 1; file <= TPickUpLedger::RecentCopies + 1; ++file)
        Post(Ledger, {file, file * 7});
    const struct {
        const char* Name;
        TFingerprint Copy;
        TPickUpLedger::TCopy Kind;
    } cases[] = {
        {"the newest, no rename since", {17, 119}, PostedHere},
        {"an older one", {2, 14}, Posted},
        {"one that is no longer recent", {1, 7}, New},
        {"the size of one, another checksum", {17, 118}, New},
    };
    for (const auto& [name, copy, kind] : cases)
        EXPECT_EQ(Ledger.Classify(copy), kind) << name;

    // Once a rename may have put another file in its place, even the newest is only posted, after a restart too.
    ASSERT_TRUE(Ledger.ForgetRemoteCopy());
    EXPECT_EQ(TPickUpLedger(Instance.Config).Classify({17, 119}), Posted);
    // Unless the rename was refused, which leaves the place as it was.
    Ledger.RestoreRemoteCopy();
    EXPECT_EQ(TPickUpLedger(Instance.Config).Classify({17, 119}), PostedHere);
}

TEST_F(PickUpLedger, ReadsTheRecordOfAnEarlierVersionAndWhatReadsOfAGarbledOne) {
    // The star says that the first file of the list is still in its place; without it, even that
    // one is only Posted. Entries are size:checksum, and those that do not read are skipped one by
    // one: 12:-5 must not pass for 12:5, nor spoil 210:4096.
    const struct {
        const char* Value;
        TFingerprint Copy;
        TPickUpLedger::TCopy Kind;
    } cases[] = {
        {"210:4096", {210, 4096}, Posted},
        {"*210:4096 12:5", {12, 5}, Posted},
        {"*210:4096 x:5 12:-5 12", {210, 4096}, PostedHere},
        {"*210:4096 x:5 12:-5 12", {12, 5}, New},
    };
    for (const auto& [value, copy, kind] : cases) {
        ASSERT_TRUE(Instance.Config.SetValue(TSQLConfig::StateSection, "LastPostingsFile", value));
        EXPECT_EQ(TPickUpLedger(Instance.Config).Classify(copy), kind) << value;
    }
}

TEST_F(PickUpLedger, LetsNothingBeRenamedWhileTheRecordCannotBeChanged) {
    Post(Ledger, {1, 2});
    for (const char* kind : {"INSERT", "UPDATE", "DELETE"})
        Instance.Database.RefuseWrites(kind, "Interface.Config");
    EXPECT_FALSE(Ledger.ForgetRemoteCopy());
    EXPECT_EQ(TPickUpLedger(Instance.Config).Classify({1, 2}), PostedHere);
}

// Taken for no record, a failed read would have a file that was booked booked again.
TEST_F(PickUpLedger, ARecordThatCannotBeReadTellsNothingHoweverItsReadFails) {
    Post(Ledger, {1, 2});
    // Both expressions fail only when the row is read: the first overflows a 64-bit integer, the
    // second asks for a blob beyond SQLite's default limit of one billion bytes.
    for (const char* value : {"abs(-9223372036854775808)", "zeroblob(2e9)"}) {
        SCOPED_TRACE(value);
        Instance.Database.Run("ALTER TABLE 'Interface.Config' RENAME TO Kept");
        Instance.Database.Run(
            Concat("CREATE VIEW 'Interface.Config' AS SELECT Section,Key,", value, " AS Value FROM Kept"));
        EXPECT_EQ(Ledger.Classify({1, 2}), std::nullopt);
        Instance.Database.Run("DROP VIEW 'Interface.Config'");
        Instance.Database.Run("ALTER TABLE Kept RENAME TO 'Interface.Config'");
    }
    EXPECT_EQ(Ledger.Classify({1, 2}), PostedHere);
}

}  // namespace
}  // namespace orvan::test
