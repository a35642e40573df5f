/*
 * Checks the backup and restore of an open database while other things happen to it: writes,
 * rollbacks, a close and unfit files. The fixture runs BackupTo on a second thread and hands the
 * test the database lock, so the backup stands still until the test drops the lock. What a copy
 * holds is judged by opening it or by restoring from it.
 */
#include <future>

#include "sql/notes_database.h"
#include "support/eventually.h"

namespace orvan::SQLite {
namespace {

class Backup : public test::TNotesDatabase {
protected:
    /// Starts a backup of many steps, and returns the database lock at a moment when the backup is under way.
    std::unique_ptr<scope_lock> HoldRunningBackup() {
        Db.Execute("CREATE TABLE Ballast AS SELECT zeroblob(4000000)");
        Running = std::async(std::launch::async, [this] { return Db.BackupTo(Copy); });
        // The lock is taken before the look at the journal file and dropped if there is none, so
        // the backup can move on between looks but not between the look and the return.
        std::unique_ptr<scope_lock> lock;
        EXPECT_TRUE(test::Eventually([&] {
            lock = std::make_unique<scope_lock>(Db.GetLock());
            if (!std::filesystem::exists(Copy + "-journal"))
                lock.reset();
            return lock != nullptr;
        }));
        return lock;
    }

    const std::string Copy = Directory.Path("copy.db");
    // Declared after Copy, so it is destroyed first; the future of std::async waits there for the
    // task, which still uses Copy.
    std::future<TSQLStatus> Running;
};

TEST_F(Backup, WritersGoOnMeanwhileAndTheCopyIsSound) {
    auto lock = HoldRunningBackup();
    Add("during");
    {
        const TSQLTransaction givenUp(Db);
        Add("undone");
    }
    // The backup needs this lock to go on, so get() before the reset would wait forever.
    lock.reset();
    ASSERT_TRUE(Running.get());

    TSQLConnection copy;
    copy.Open(Copy, true);
    EXPECT_TRUE(copy.IntegrityCheck());
    EXPECT_EQ(Notes(copy), "during");
    EXPECT_EQ(copy.JournalMode(), TJournalMode::Delete);
}

// A write that fails is rolled back, and the copy starts over; on a full disk every write of a retry fails.
TEST_F(Backup, ACopyThatKeepsStartingOverFailsInTheEnd) {
    Db.Execute("CREATE TABLE Ballast AS SELECT zeroblob(200000)");
    int steps = 0;
    const TSQLStatus copied = Db.BackupTo(Copy, [&] {
        const TSQLTransaction failedWrite(Db);
        Add("undone");
        // True comes at the 10000th call at the earliest, so a count below 1000 shows that the
        // backup gave up by itself.
        return ++steps == 10000;
    });
    EXPECT_THAT(copied.Error, testing::HasSubstr("started over"));
    EXPECT_LT(steps, 1000);
}

TEST_F(Backup, ClosingFailsItAndLeavesTheOlderCopy) {
    Add("old");
    ASSERT_TRUE(Db.BackupTo(Copy));
    Add("new");

    auto lock = HoldRunningBackup();
    EXPECT_EQ(Db.Close(), 0);
    lock.reset();
    EXPECT_FALSE(Running.get());
    EXPECT_EQ(Db.BackupTo(Copy).Code, 14);

    Db.Open(Path);
    // The interrupted second backup had begun to write to this file, yet it still holds the first
    // one's rows.
    ASSERT_TRUE(Db.RestoreFrom(Copy, "Notes"));
    EXPECT_EQ(Notes(), "old");
    EXPECT_EQ(Db.JournalMode(), TJournalMode::Wal);
}

TEST_F(Backup, AnUnfitFileRestoresNothing) {
    ASSERT_TRUE(Db.BackupTo(Copy));
    std::string damaged = Directory.Read("copy.db");
    // With pages of 4096 bytes this overwrites the start of the second page. The file header stays
    // whole, so the damage lies deeper than in text.db.
    damaged.replace(4096, 8, 8, '\xFF');
    Add("kept");

    EXPECT_EQ(Db.RestoreFrom(Directory.Path("missing.db")).Code, 14);
    EXPECT_FALSE(std::filesystem::exists(Directory.Path("missing.db")));
    EXPECT_FALSE(Db.RestoreFrom(Directory.Write("empty.db", "")));
    EXPECT_FALSE(Db.RestoreFrom(Directory.Write("text.db", std::string(5000, 'x'))));
    EXPECT_FALSE(Db.RestoreFrom(Directory.Write("damaged.db", damaged)));
    EXPECT_FALSE(Db.RestoreFrom(Copy, "Settings"));
    {
        TSQLConnection holder;
        ASSERT_EQ(holder.Open(Copy), 0);
        // In exclusive mode the lock taken by this write is kept after the statement ends, so the
        // restore finds the file locked.
        ASSERT_TRUE(holder.SetExclusive(true) && holder.Execute("CREATE TABLE Held (x)"));
        EXPECT_EQ(Db.RestoreFrom(Copy, "Notes").Code, 5);
    }
    EXPECT_EQ(Notes(), "kept");
}

}  // namespace
}  // namespace orvan::SQLite
