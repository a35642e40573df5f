/*
 * Checks the result of Read, which holds either rows or a failure and gives up its rows only after
 * the caller has looked at the outcome. Then passes rows through a function and lets a failure by
 * unchanged, so the error of the first step reaches the last caller.
 */
#include "base/exception.h"
#include "sql/notes_database.h"

namespace orvan::SQLite {
namespace {

using Read = test::TNotesDatabase;

std::vector<std::string> Bodies(const TSQLResult& rows) {
    std::vector<std::string> bodies;
    for (const TSQLRow& row : rows)
        bodies.push_back(row.Text("Body"));
    return bodies;
}

TEST_F(Read, GivesItsRowsOnceItsOutcomeIsLookedAt) {
    Add("one");
    Add("two");
    const TSQLRead read = Db.Read("SELECT Body FROM Notes WHERE Ref>=? ORDER BY Ref", 1);
    // The read succeeded, but nobody has asked yet, so access throws; the ASSERT_TRUE below is the
    // look that unlocks it.
    EXPECT_THROW((void)read->RowCount(), TMyException);
    ASSERT_TRUE(read);
    EXPECT_EQ(Bodies(*read), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(read.Status().Code, 0);
}

TEST_F(Read, AFailureIsNeverRows) {
    struct TCase {
        const char* Name;
        std::function<TSQLRead(TSQLConnection&)> Run;
        int Code;
    };
    // The order matters: the last case closes the database that the others use.
    const TCase cases[] = {
        {"missing table", [](TSQLConnection& db) { return db.Read("SELECT * FROM Missing"); }, 1},
        {"failing row", [](TSQLConnection& db) { return db.Read("SELECT abs(-9223372036854775808) FROM Notes"); }, 1},
        {"closed database", [](TSQLConnection& db) { return (db.Close(), db.Read("SELECT * FROM Notes")); }, 1},
    };
    // abs() overflows only when a row is computed, so the second case needs a row to fail after a
    // good start.
    Add("one");
    for (const auto& [name, run, code] : cases) {
        SCOPED_TRACE(name);
        const TSQLRead read = run(Db);
        EXPECT_FALSE(read.Ok());
        EXPECT_EQ(read.Status().Code, code);
        EXPECT_THROW((void)(*read).Empty(), TMyException);
    }
}

TEST_F(Read, ThenTurnsTheRowsAndKeepsAFailure) {
    Add("one");
    const auto count = [](TSQLResult rows) { return rows.RowCount(); };
    const TRead<size_t> counted = Db.Read("SELECT * FROM Notes").Then(count);
    ASSERT_TRUE(counted);
    EXPECT_EQ(*counted, 1u);

    const TRead<size_t> failed = Db.Read("SELECT * FROM Missing").Then(count);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.Status().Error, "no such table: Missing");
    // Failure() carries the error into a read of another type.
    const TRead<int> handedOn = failed.Failure();
    EXPECT_EQ(handedOn.Status().Error, "no such table: Missing");
    // Even an empty failure has a nonzero code, so it cannot pass for success.
    EXPECT_EQ(TRead<int>(TReadFailure{}).Status().Code, 1);
}

}  // namespace
}  // namespace orvan::SQLite
