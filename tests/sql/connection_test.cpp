#include <thread>

#include "base/exception.h"
#include "sql/notes_database.h"
#include "support/eventually.h"
#include "support/read_value.h"

namespace orvan::SQLite {
namespace {

using namespace std::string_literals;
using testing::HasSubstr;
using Connection = test::TNotesDatabase;

TEST_F(Connection, BoundValuesComeBackUnchanged) {
    const std::string hostile = "O'Neil\"); DROP TABLE Notes; --";
    // An empty optional is bound as NULL, but an empty string and an empty blob keep their types,
    // as the two typeof columns show.
    const TSQLRow row = test::Ok(Db.Read("SELECT ? AS Name,?,?,?,?,?,typeof(?),typeof(?)", hostile, TBlob{"a\0b"s},
                                         INT64_MIN, 4294967295u, 12.75, std::optional<int>(), "", TBlob{}))
                            .First();
    EXPECT_EQ(row.Text("Name"), hostile);
    EXPECT_EQ(row.Text(1), "a\0b"s);
    EXPECT_EQ(row.Int64(2), INT64_MIN);
    EXPECT_EQ(row.UInt(3), 4294967295u);
    // The same stored number read as a signed 32-bit value: 4294967295 has all 32 bits set, which
    // gives -1.
    EXPECT_EQ(row.Int(3), -1);
    EXPECT_EQ(row.Double(4), 12.75);
    EXPECT_FALSE(row.Field(5));
    EXPECT_EQ(row.Text(6) + row.Text(7), "textblob");
    // Column names are compared with case, so "name" does not find "Name".
    EXPECT_FALSE(row.Field("name"));
    EXPECT_FALSE(row.Field(-1));
    // A placeholder without a value is a failure, not a silent NULL.
    EXPECT_FALSE(Db.Read("SELECT ?,?", 1).Ok());
}

TEST_F(Connection, AResultWithoutRowsStillNamesItsColumnsAsTheyAreNow) {
    EXPECT_EQ(test::Ok(Db.Read("SELECT * FROM Notes")).ColumnCount(), 2u);
    Db.Execute("ALTER TABLE Notes ADD Author TEXT");

    // The same text as before the ALTER, so column names remembered from the first read would lack
    // Author.
    const TSQLResult result = test::Ok(Db.Read("SELECT * FROM Notes"));
    EXPECT_EQ(result.ColumnName(2), "Author");
    EXPECT_EQ(result.ColumnName(3), "");
    EXPECT_FALSE(result.First());
    // A row that does not exist can still be asked and gives empty text, so callers need no check
    // before reading a field.
    EXPECT_EQ(result.First().Text("Body"), "");
}

TEST_F(Connection, AWriteReportsItsOwnOutcome) {
    const TSQLStatus added = Add("one");
    EXPECT_EQ(added.RowId, 1);
    EXPECT_EQ(added.Changes, 1);

    testing::internal::CaptureStderr();
    const TSQLStatus refused = Add(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "database error: 19 NOT NULL constraint failed: Notes.Body -> INSERT INTO Notes (Body) VALUES (?)\n");
    EXPECT_EQ(refused.Code, 19);
    // The earlier insert had row 1; a failed write must not report that number as its own.
    EXPECT_EQ(refused.RowId, 0);
    EXPECT_EQ(Db.GetLastError(), refused.Error);

    const TSQLStatus created = Db.Execute("CREATE TABLE Other (X)");
    // Both are zero although an insert ran before, so a statement that changes no rows does not
    // repeat older counts.
    EXPECT_EQ(created.RowId + created.Changes, 0);
}

TEST_F(Connection, AScriptGivesItsLastRowsOrItsFirstFailure) {
    // The comment and blanks after the last semicolon are no statement and do not replace the rows
    // of SELECT 2.
    EXPECT_EQ(Db.Query("SELECT 1; SELECT 2; -- done\n ").First().Int(0), 2);

    // The script stops at its second statement. Row 1 stays and row 3 is not tried, which the last
    // line of the test confirms.
    const TSQLResult failed = Db.Query(
        "INSERT INTO Notes VALUES (1,'a'); INSERT INTO Notes VALUES (2,NULL); INSERT INTO Notes VALUES (3,'c')");
    EXPECT_EQ(failed.Status().Code, 19);
    EXPECT_THAT(failed.Status().Error, HasSubstr("NOT NULL"));
    EXPECT_EQ(failed.Status().Statement, "2: INSERT INTO Notes VALUES (2,NULL)");
    // Empty statements and comments are not counted, so SELECT 1 is the first and the nonsense the
    // second. Runs of blanks shrink to one.
    EXPECT_EQ(Db.Query(";\r\n-- x\nSELECT 1;\r\n\r\n  nonsense  words;").Status().Statement, "2: nonsense words");
    // The quoted text is cut at 60 characters: the 8 of "SELECT '" and 52 times x, then the dots.
    EXPECT_EQ(Db.Query("SELECT '" + std::string(70, 'x') + "' FROM Nowhere").Status().Statement,
              "1: SELECT '" + std::string(52, 'x') + "...");
    // Key 1 is taken, so this fails; the semicolon inside the literal does not split the
    // statement.
    EXPECT_EQ(Db.Query("INSERT INTO Notes VALUES (1,'x;y') ; SELECT 1").Status().Statement,
              "1: INSERT INTO Notes VALUES (1,'x;y')");
    EXPECT_EQ(Db.Execute("INSERT INTO Notes VALUES (2,NULL)").Statement, "");
    // Text after a null character would be lost to SQLite, leaving a DELETE without its WHERE. The
    // whole text is refused instead.
    EXPECT_FALSE(Db.Query("DELETE FROM Notes\0 WHERE Ref=9"s).Ok());
    EXPECT_EQ(Notes(), "a");
}

TEST_F(Connection, AScriptNeitherChangesTheConnectionNorWritesTheSchemaText) {
    for (const char* refused :
         {"PRAGMA query_only=1", "PRAGMA writable_schema=ON", "pragma main.journal_mode=off", "PRAGMA foreign_keys=1",
          "PRAGMA synchronous=OFF", "PRAGMA max_page_count=1", "PRAGMA optimize", "SELECT 1; PRAGMA cache_size=1"})
        EXPECT_EQ(Db.Query(refused).Status().Code, 23) << refused;
    EXPECT_FALSE(Db.Execute("UPDATE sqlite_master SET sql='CREATE TABLE Notes(x' WHERE name='Notes'"));
    EXPECT_TRUE(Add("written"));
    EXPECT_TRUE(Db.IntegrityCheck());

    EXPECT_EQ(Db.Query("PRAGMA Table_Info(Notes)").RowCount(), 2u);
    EXPECT_EQ(Db.Query("PRAGMA QUERY_ONLY=1").Status().Code, 23);
    EXPECT_EQ(Db.Query("PRAGMA journal_mode").First().Text(0), "wal");
    EXPECT_EQ(Db.Query("PRAGMA integrity_check").First().Text(0), "ok");
    // The program's own typed call may still change what a script may not.
    EXPECT_EQ(Db.JournalMode(TJournalMode::Off), TJournalMode::Off);
}

TEST_F(Connection, AScriptCannotPutATemporaryObjectInFrontOfATable) {
    // SQLite looks up an unqualified name among temporary objects first, so a temporary Notes
    // would take over the program's reads and writes for this connection.
    for (const char* refused :
         {"CREATE TEMP TABLE Notes (Ref, Body)", "create temporary view Notes as select 1, 'x'",
          "CREATE TABLE temp.Notes (Ref, Body)", "CREATE TEMP TRIGGER t BEFORE INSERT ON Notes BEGIN SELECT 1; END",
          "CREATE VIRTUAL TABLE temp.Notes USING fts3(Body)"})
        EXPECT_EQ(Db.Query(refused).Status().Code, 23) << refused;
    EXPECT_TRUE(Add("stored"));
    EXPECT_EQ(test::Ok(Db.Read("SELECT count(*) FROM temp.sqlite_master")).First().Int(0), 0);
    EXPECT_EQ(Notes(), "stored");
}

TEST_F(Connection, SomeoneWhoMayOnlyReadChangesNothing) {
    Add("kept");
    for (const char* refused :
         {"select 1; delete from Notes", "delete from Notes", "select 1; select 2", "select 1; nonsense",
          "with x as (select 1) delete from Notes", "select 1; pragma synchronous=full", "pragma synchronous=full",
          "begin", "attach ':memory:' as other", "vacuum", " "})
        EXPECT_FALSE(Db.QueryReadOnly(refused)) << refused;
    EXPECT_EQ(Notes(), "kept");
    EXPECT_EQ(test::Ok(Db.Read("PRAGMA synchronous")).First().Int(0), 0);

    EXPECT_EQ(Db.QueryReadOnly("select Body || ';' from Notes; ").value().First().Text(0), "kept;");
    // A single SELECT passes the check and then fails when run, so there is a value, and the error
    // sits in its status.
    EXPECT_EQ(Db.QueryReadOnly("select * from Nowhere;").value().Status().Error, "no such table: Nowhere");
}

TEST_F(Connection, SqlTextCannotMakeTheProgramCallAnAddress) {
    // With two arguments this function registers a tokenizer from a pointer given as a blob. It is
    // a SELECT, so the read-only check lets it through and the refusal has to come when it runs.
    ASSERT_FALSE(Db.QueryReadOnly("select fts3_tokenizer('simple', x'4141414141414141')").value().Ok());
    EXPECT_EQ(Db.QueryReadOnly("select token from fts3tokenize where input='Word'").value().First().Text(0), "word");
}

TEST_F(Connection, TableNamesAreOnlyEverNames) {
    constexpr TSQLColumnDef Columns[] = {{"it's", TSQLColumnDef::TType::Text}};
    const std::string name = "x'`; DROP TABLE Notes; --";
    ASSERT_TRUE(Db.CreateTable(name, Columns));
    Db.Execute("INSERT INTO " + QuoteName(name) + " VALUES (1)");
    const auto rows = [&] { return test::Ok(Db.Read("SELECT * FROM " + QuoteName(name))).RowCount(); };

    EXPECT_TRUE(Db.CreateTable(name, Columns));
    // Replacing a table with one that has no columns fails and keeps the old table with its row.
    EXPECT_FALSE(Db.CreateTable(name, {}, true));
    EXPECT_EQ(rows(), 1u);
    EXPECT_TRUE(Db.CreateTable(name, Columns, true));
    EXPECT_EQ(rows(), 0u);
    EXPECT_TRUE(Db.DeleteAll(name));
    EXPECT_FALSE(test::Ok(Db.HasView(name)));
    EXPECT_TRUE(Db.DropTable(name));
    EXPECT_FALSE(Db.TableExists(name));
    EXPECT_TRUE(Db.TableExists("Notes"));
}

TEST(TableBuilder, WritesTypesAndOptions) {
    using enum TSQLColumnDef::TType;
    using enum TSQLColumnDef::TOption;
    // The expected text puts the conflict clause before AUTOINCREMENT, as SQLite's grammar
    // demands. An untyped column leaves two spaces.
    constexpr TSQLColumnDef Ordinary[] = {{"a", PrimaryKey, ReplaceOnConflict | AutoIncrement},
                                          {"b", Integer, NotNull},
                                          {"c", VarChar, 0, 32},
                                          {"d", Untyped, NotNull},
                                          {"e", Blob}};
    // A first column of type Fts4 turns the whole table into a virtual one, whose columns are
    // written without types and options.
    constexpr TSQLColumnDef FullText[] = {{"Body", Fts4}, {"Title", Text, NotNull}};

    EXPECT_EQ(BuildCreateStatement("T", Ordinary),
              "CREATE TABLE IF NOT EXISTS 'T' ('a' INTEGER PRIMARY KEY ON CONFLICT REPLACE AUTOINCREMENT,"
              "'b' INTEGER NOT NULL,'c' VARCHAR(32),'d'  NOT NULL,'e' BLOB);");
    EXPECT_EQ(BuildCreateStatement("T", FullText), "CREATE VIRTUAL TABLE 'T' USING fts4('Body' ,'Title' );");
}

TEST_F(Connection, PragmasAnswerWithWhatIsInForce) {
    // A value outside the enumeration changes nothing, and the answer is the mode still in use.
    EXPECT_EQ(Db.JournalMode(TJournalMode{9}), TJournalMode::Wal);
    EXPECT_EQ(Db.JournalMode(TJournalMode::Truncate), TJournalMode::Truncate);
    EXPECT_EQ(test::Ok(Db.SetSynchronous(TSynchronous{5})), TSynchronous::Full);
    EXPECT_FALSE(test::Ok(Db.IsExclusive()));
    EXPECT_TRUE(Db.SetExclusive(true) && test::Ok(Db.IsExclusive()));
    EXPECT_TRUE(Db.Vacuum());
    EXPECT_TRUE(Db.IntegrityCheck());
}

TEST_F(Connection, ASchemaOrACheckThatCannotBeReadIsNoAnswer) {
    Directory.Write("garbage.db", std::string(4096, 'x'));
    TSQLConnection garbage;
    // SQLite reads the file only when a statement needs it, so opening garbage succeeds and the
    // error appears later.
    ASSERT_EQ(garbage.Open(Directory.Path("garbage.db"), true), 0);
    TSQLConnection locked;
    ASSERT_EQ(locked.Open(Path, true), 0);
    // Exclusive mode takes its lock with the next access, hence the write. The other connection
    // has to be open before that.
    ASSERT_TRUE(Db.SetExclusive(true) && Add("holds the lock"));
    TSQLConnection closed;

    struct TCase {
        const char* Name;
        const TSQLBaseConnection& Connection;
        int Code;
    };
    const TCase cases[] = {{"closed", closed, 1}, {"not a database", garbage, 26}, {"locked by another", locked, 5}};
    for (const auto& [name, connection, code] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(connection.HasTable("Notes").Status().Code, code);
        EXPECT_EQ(connection.HasView("Notes").Status().Code, code);
        // Only what the check finds, or a file that is none, is damage.
        EXPECT_EQ(connection.IntegrityCheck().Code, code);
    }
    EXPECT_TRUE(test::Ok(Db.HasTable("Notes")));
    EXPECT_TRUE(Db.IntegrityCheck());
}

TEST_F(Connection, OpeningFailsCleanly) {
    // Opening an open connection is a mistake in the program and throws, unlike a file that cannot
    // be opened.
    EXPECT_THROW(Db.Open(Path), TMyException);

    TSQLConnection other;
    EXPECT_EQ(other.Open(Directory.Path("missing.db"), true), 14);
    EXPECT_FALSE(other.IsOpen());
    ASSERT_EQ(other.Open(Path, true), 0);
    EXPECT_FALSE(other.DeleteAll("Notes"));
}

TEST_F(Connection, AShareFollowsItsOwnerAndOutlivesIt) {
    Add("one");
    auto owner = std::make_unique<TSQLConnection>();
    TSQLShareConnection share(owner.get());
    // A share cannot open the database for its owner.
    EXPECT_EQ(share.Open(Path), 14);

    owner->Open(Path);
    // Closing the share leaves the owner open, so the read below still works.
    share.Close();
    EXPECT_EQ(Notes(share), "one");

    owner.reset();
    // After the owner's end the share answers with the same code as a closed connection.
    EXPECT_FALSE(share.TableExists("Notes"));
    EXPECT_EQ(share.GetLastCode(), 1);
}

TEST_F(Connection, ClosingUnderAWriterLosesNoAcknowledgedRow) {
    std::atomic<int> stored = 0;
    {
        const std::jthread writer([&](const std::stop_token& stop) {
            TSQLShareConnection share(&Db);
            // Inserts that meet the closed database fail and are not counted, so stored is the
            // number of rows that were acknowledged.
            for (; !stop.stop_requested(); platform::Sleep(1ms))
                stored += share.Execute("INSERT INTO Notes (Body) VALUES ('x')").Ok();
        });
        for (int round = 0; round < 5; ++round) {
            const int before = stored;
            // Waits for a new row in each round, so that Close meets a writer at work.
            ASSERT_TRUE(test::Eventually([&] { return stored > before; }));
            EXPECT_EQ(Db.Close(), 0);
            EXPECT_EQ(Db.Open(Path), 0);
        }
    }
    // The writer was stopped and joined at the end of the scope above, so stored no longer
    // changes.
    EXPECT_EQ(test::Ok(Db.Read("SELECT count(*) FROM Notes")).First().Int(0), stored);
}

}  // namespace
}  // namespace orvan::SQLite
