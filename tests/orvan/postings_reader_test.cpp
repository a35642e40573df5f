/*
 * Runs the reader of local postings files against a test instance, from the file on disk to the
 * rows of the Messages table. A read ends as Done, Kept, Failed or Waiting, and the tests tell
 * these apart by what is stored, logged, raised as an interface error and left on disk. The ledger
 * is shared between reads and keeps its record in the instance's Config, so bytes that were booked
 * are recognised when they turn up again.
 */
#include "orvan/exchange/postings_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/files.h"
#include "orvan/exchange/pick_up_ledger.h"
#include "postings/pos_posting.h"
#include "support/test_instance.h"

namespace orvan::test {
namespace {

using enum TPostingsReader::TResult;

// Two tables with the amounts 1 and 2, both paid to RN 11. Booked whole, they add two messages;
// the tests that cut the file find the second table by its amount.
constexpr char TwoSales[] =
    "<vantor><TBS><TH><OL>1</OL><AT><TA>1</TA><PG>1</PG></AT><PH><TA>1</TA><RN>11</RN></PH></TH>"
    "<TH><OL>1</OL><AT><TA>2</TA><PG>1</PG></AT><PH><TA>2</TA><RN>11</RN></PH></TH></TBS></vantor>";

// Hands out a posting engine of its own, so that receipts reach the message store. Tests change
// Features afterwards to switch postings off and on.
class TPostingInstance : public TTestInstance {
public:
    TPostingInstance() {
        Features = TFeatureSet{.PosPostings = 3}.Pack();
        Dispatcher.Initialize();
    }

    TPosPosting* GetPosPosting() override { return &Engine; }

private:
    TPosPosting Engine{*this};
};

class PostingsReader : public testing::Test {
protected:
    std::string Stored() { return Instance.Database.Rows("SELECT count(*) FROM Messages"); }

    TPostingInstance Instance;
    TPickUpLedger Ledger{Instance.Config};
    bool Ending = false;
    std::vector<std::string> Raised;
    // The callbacks look at the fixture on each call, so a test can change Ending between two
    // reads. Members are built in the order written: the ledger needs the instance, and the reader
    // needs both.
    TPostingsReader Reader{Instance,
                           Ledger,
                           {.RaiseInterfaceError = [this](std::string_view text) { Raised.emplace_back(text); },
                            .IsEnding = [this] { return Ending; }}};
    TTempDir Directory;
    const std::string Path = Directory.Write("postings.pms", TwoSales);
};

TEST_F(PostingsReader, AFileThatCannotBeRemovedIsKeptPostedOnceAndRaisedOnce) {
    // Not even root can remove a file by this name.
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(Path.c_str(), "r"), &std::fclose);
    const std::string stuck = Concat("/proc/self/fd/", fileno(file.get()));
    EXPECT_EQ(Reader.ReadPostings(stuck, 1), Kept);
    EXPECT_EQ(Reader.ReadPostings(stuck, 2), Kept);
    EXPECT_EQ(Raised.size(), 1u);
    // Path has the same bytes as the name that could not be removed, so they are known as posted:
    // the file is just deleted and the count stays 2 instead of rising to 4.
    EXPECT_EQ(Reader.ReadPostings(Path, 3), Done);
    EXPECT_EQ(Stored(), "2");
    EXPECT_FALSE(FileExists(Path));
}

TEST_F(PostingsReader, AFileThatDoesNotReadAsItsSizeIsNotPosted) {
    // Files like this one in /proc report a size of 0 though reading them yields text, so size and
    // content disagree.
    EXPECT_EQ(Reader.ReadPostings("/proc/self/status", 1), Failed);
    EXPECT_TRUE(Instance.Log.Has("local postings.pms file access denied"));
}

TEST_F(PostingsReader, ADeactivationLeavesTheWholeFileForLater) {
    Ending = true;
    EXPECT_EQ(Reader.ReadPostings(Path, 1), Failed);
    EXPECT_EQ(Stored(), "0");
    Ending = false;
    EXPECT_EQ(Reader.ReadPostings(Path, 1), Done);
    EXPECT_EQ(Stored(), "2");
}

TEST_F(PostingsReader, AFileWaitsWithoutCountingAsAFailureWhileItsReceiptsCannotBeBooked) {
    Instance.Features = TFeatureSet{.PosPostings = 0}.Pack();
    EXPECT_EQ(Reader.ReadPostings(Path, 1), Waiting);
    Instance.Features = TFeatureSet{.PosPostings = 3}.Pack();
    Instance.Database.Run("UPDATE 'Interface.Clients' SET Disabled=1");
    EXPECT_EQ(Reader.ReadPostings(Path, 1), Waiting);
    // Repeated to show that a wait is logged once per reason and not once per read.
    EXPECT_EQ(Reader.ReadPostings(Path, 1), Waiting);
    EXPECT_EQ(Stored(), "0");
    EXPECT_EQ(Instance.Log.Lines("file waits, postings are switched off").size(), 1u);
    EXPECT_EQ(Instance.Log.Lines("file waits, no client is enabled").size(), 1u);

    Instance.Database.Run("UPDATE 'Interface.Clients' SET Disabled=0");
    EXPECT_EQ(Reader.ReadPostings(Path, 1), Done);
    EXPECT_EQ(Stored(), "2");
}

// A passing failure of the store is no bad receipt: the file is read again, and booked once the mapping reads.
TEST_F(PostingsReader, ATransferWhoseRoomMappingCannotBeReadKeepsTheFileAndIsBookedLater) {
    const std::string path = Directory.Write("postings.pms",
                                             "<vantor><TBS><TH><OL>1</OL><AT><TA>1</TA><PG>1</PG></AT>"
                                             "<PH><TA>1</TA><RN>11</RN><RM>101</RM></PH></TH></TBS></vantor>");
    // The condition overflows a 64-bit integer, so the view can be created but a query on it
    // fails. The payment names a room in RM, which brings the mapping into play.
    Instance.Database.Run(
        "CREATE VIEW 'Mappings.Room' AS SELECT '101' AS DeviceRoom,'101' AS VantorRoom "
        "WHERE abs(-9223372036854775808)");
    EXPECT_EQ(Reader.ReadPostings(path, 1), Waiting);
    EXPECT_EQ(Reader.ReadPostings(path, 2), Waiting);
    EXPECT_EQ(Stored(), "0");
    EXPECT_TRUE(Raised.empty());
    EXPECT_FALSE(Instance.Log.Has("hence not used"));
    EXPECT_EQ(Instance.Log.Lines("file waits, the room mappings could not be read").size(), 1u);

    Instance.Database.Run("DROP VIEW 'Mappings.Room'");
    EXPECT_EQ(Reader.ReadPostings(path, 3), Done);
    EXPECT_EQ(Stored(), "1");
}

TEST_F(PostingsReader, TheBytesOfARecentFileAreNeverStoredAgainNotEvenAfterARestart) {
    ASSERT_EQ(Reader.ReadPostings(Path, 1), Done);
    // The trailing blanks make three files of different sizes with the same sales. Recognition
    // goes by the bytes, not the receipts, so all three are booked, and the first of them only
    // repeats Path.
    for (int file = 0; file < 3; ++file)
        ASSERT_EQ(Reader.ReadPostings(Directory.Write("postings.pms", Concat(TwoSales, std::string(file, ' '))), 1),
                  Done);
    TPickUpLedger restarted(Instance.Config);
    TPostingsReader again(Instance, restarted,
                          {.RaiseInterfaceError = [](std::string_view) {}, .IsEnding = [] { return false; }});
    for (int file = 0; file < 3; ++file)
        EXPECT_EQ(again.ReadPostings(Directory.Write("postings.pms", Concat(TwoSales, std::string(file, ' '))), 1),
                  Done);
    EXPECT_EQ(Stored(), "6");  // three files, each once
    EXPECT_TRUE(Instance.Log.Has("local postings.pms file was posted before"));
}

TEST_F(PostingsReader, AFileCutInsideItsSecondTableHasTheFirstPostedAndTheCutOneRaisedWithItsBackup) {
    // Four characters past the match keep the opening AT tag, so the file ends inside an open
    // element of the second table.
    const std::string cut = std::string(TwoSales).substr(0, std::string(TwoSales).find("<AT><TA>2") + 4);
    ASSERT_EQ(Reader.ReadPostings(Directory.Write("postings.pms", cut), 1), Done);
    EXPECT_EQ(Stored(), "1");
    ASSERT_EQ(Raised.size(), 1u);
    EXPECT_THAT(Raised[0], testing::MatchesRegex("A postings file holds 1 part\\(s\\) that cannot be read and are not "
                                                 "posted \\(a broken stretch\\); the rest of it is posted\\. Its "
                                                 "bytes are kept in '.*/postings/postings\\..*\\.txt\\.gz'\\. "
                                                 "Possibly some postings lost\\. Please contact your POS Support\\."));
}

TEST_F(PostingsReader, ACutFileThatCannotBeRemovedHasItsBrokenPartsRaisedWhereTheyAre) {
    const std::string cut = std::string(TwoSales).substr(0, std::string(TwoSales).find("<AT><TA>2") + 4);
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(Directory.Write("cut.pms", cut).c_str(), "r"),
                                                     &std::fclose);
    const std::string stuck = Concat("/proc/self/fd/", fileno(file.get()));
    EXPECT_EQ(Reader.ReadPostings(stuck, 1), Kept);
    EXPECT_EQ(Reader.ReadPostings(stuck, 2), Kept);
    EXPECT_EQ(Stored(), "1");
    // One error is for the broken part and one for the file that cannot be removed; the second
    // read adds none. As the file stays, its own path is named instead of a backup.
    ASSERT_EQ(Raised.size(), 2u);
    EXPECT_THAT(Raised[0], testing::HasSubstr(Concat("Its bytes are kept in '", stuck, "'.")));
}

}  // namespace
}  // namespace orvan::test
