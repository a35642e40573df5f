/*
 * Checks TSQLTransaction, which undoes its writes at the end of its scope unless Commit succeeded,
 * and which can be nested. An inner commit is provisional until the outermost level commits, and
 * the actions given to AfterCommit and AfterRollback wait for the same decision. Other tests cover
 * threads, failed writes, a full disk, a lock held elsewhere and scripts with a BEGIN of their
 * own.
 */
#include <thread>

#include "sql/notes_database.h"
#include "support/read_value.h"

namespace orvan::SQLite {
namespace {

using Transaction = test::TNotesDatabase;

TEST_F(Transaction, OneThreadsRollbacksTakeNothingFromAnother) {
    constexpr int Rounds = 200;
    std::jthread undoing([&] {
        for (int round = 0; round < Rounds; ++round) {
            const TSQLTransaction transaction(Db);
            EXPECT_TRUE(Add("undone"));
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < Rounds; ++round)
        EXPECT_TRUE(Add("kept"));
    // The count must wait until the last rollback is done.
    undoing.join();

    // In descending order "undone" comes before "kept", so a single surviving row of the other
    // thread would come first and fail the comparison.
    EXPECT_EQ(test::Ok(Db.Read("SELECT Body || count(*) FROM Notes GROUP BY Body ORDER BY Body DESC")).First().Text(0),
              "kept200");
}

TEST_F(Transaction, WorkAndActionsShareTheFateOfEveryLevelAroundThem) {
    std::string events;
    const auto add = [&](const std::string& name) {
        Add(name);
        Db.AfterCommit([&events, name] { events += "+" + name; });
        Db.AfterRollback([&events, name] { events += "-" + name; });
    };
    const auto addInside = [&](const std::string& name, bool commit) {
        TSQLTransaction inner(Db);
        add(name);
        EXPECT_TRUE(!commit || inner.Commit());
    };

    // Outside a transaction the write is final at once, so "+a" is recorded immediately and "-a"
    // never.
    add("a");
    {
        TSQLTransaction outer(Db);
        add("b");
        addInside("c", false);
        addInside("d", true);
        // The rollback of c is final at once, while d, though committed, still waits for outer.
        EXPECT_EQ(events, "+a-c");
        EXPECT_TRUE(outer.Commit());
    }
    {
        const TSQLTransaction outer(Db);
        add("e");
        addInside("f", true);
    }
    // Commit actions run in the order they were added, rollback actions in reverse: f before e.
    EXPECT_EQ(events, "+a-c+b+d-f-e");
    EXPECT_EQ(Notes(), "a,b,d");
}

TEST_F(Transaction, AFailedWriteFailsItsOwnLevelOnly) {
    TSQLTransaction outer(Db);
    Add("before");
    {
        TSQLTransaction inner(Db);
        Add("half");
        Add(nullptr);
        // A valid row, refused because the level has already failed; otherwise half of the work
        // could be stored.
        EXPECT_FALSE(Add("refused"));
        EXPECT_FALSE(inner.Commit());
        EXPECT_EQ(inner.Status().Code, 19);
    }
    // A failed read does not spoil the transaction, unlike a failed write.
    EXPECT_FALSE(Db.Read("SELECT * FROM Nowhere").Ok());
    Add("after");
    EXPECT_TRUE(outer.Commit());
    EXPECT_EQ(Notes(), "before,after");
}

TEST_F(Transaction, AFullDiskStoresNoPartOfIt) {
    Db.Execute("PRAGMA max_page_count=4");
    {
        TSQLTransaction outer(Db);
        Add("first");
        {
            const TSQLTransaction inner(Db);
            // The value needs some 25 pages of 4096 bytes where the file may have four. Unlike a
            // refused row, this fails the outer level too.
            EXPECT_EQ(Add(std::string(100'000, 'x')).Code, 13);
        }
        EXPECT_FALSE(Add("third"));
        EXPECT_FALSE(TSQLTransaction(Db).Commit());
        EXPECT_FALSE(outer.Commit());
    }
    EXPECT_TRUE(Add("later"));
    EXPECT_EQ(Notes(), "later");
}

TEST_F(Transaction, NothingIsWrittenWhenItCouldNotBegin) {
    TSQLConnection otherProcess;
    otherProcess.Open(Path);
    std::optional<TSQLTransaction> blocking(std::in_place, otherProcess);

    TSQLTransaction transaction(Db);
    // The constructor already asks for the write lock, which the other connection holds.
    EXPECT_EQ(transaction.Status().Code, 5);
    blocking.reset();
    // The lock is free by now, but without a begun transaction this row would be stored on its
    // own, beyond the reach of a rollback.
    EXPECT_FALSE(Add("alone"));
    EXPECT_FALSE(transaction.Commit());
    EXPECT_EQ(Notes(), "");
}

TEST_F(Transaction, AFailedCommitIsRolledBack) {
    Db.Execute("PRAGMA foreign_keys=ON; CREATE TABLE Tags (Note REFERENCES Notes DEFERRABLE INITIALLY DEFERRED)");
    bool undone = false;
    TSQLTransaction transaction(Db);
    // No note 99 exists, but the deferred key is checked at the commit, so the insert itself
    // succeeds.
    EXPECT_TRUE(Add("lost") && Db.Execute("INSERT INTO Tags VALUES (99)"));
    Db.AfterCommit([] { ADD_FAILURE(); });
    Db.AfterRollback([&] { undone = true; });

    EXPECT_FALSE(transaction.Commit());
    EXPECT_TRUE(undone);
    // The failed Commit has already ended the transaction, so this row is stored although the
    // object still lives.
    EXPECT_TRUE(Add("later"));
    EXPECT_EQ(Notes(), "later");
}

TEST_F(Transaction, AScriptCanNeitherEndItNorLeaveItsOwnOpen) {
    const std::string begun = "BEGIN; INSERT INTO Notes (Body) VALUES ('script');";
    {
        const TSQLTransaction givenUp(Db);
        // Inside a transaction the script's BEGIN and COMMIT form an inner level, so givenUp still
        // undoes the row.
        EXPECT_TRUE(Db.Query(begun + "COMMIT").Ok());
        EXPECT_FALSE(Db.Query("ROLLBACK").Ok());
    }
    // A script that leaves its BEGIN open, or fails before its COMMIT, is reported as failed and
    // its row undone.
    EXPECT_FALSE(Db.Query(begun).Ok());
    EXPECT_FALSE(Db.Query(begun + "nonsense; COMMIT").Ok());
    EXPECT_EQ(Notes(), "");

    EXPECT_TRUE(Db.Query(begun + "COMMIT").Ok());
    EXPECT_EQ(Notes(), "script");
}

}  // namespace
}  // namespace orvan::SQLite
