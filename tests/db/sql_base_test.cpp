/*
 * Exercises the general table tools of the database class on one small table: creating it with
 * rows, dumping it to an SQL script, exporting it as a spreadsheet and sending it as a JSON page.
 * Dumps are checked by running the script again and comparing the rows. Throughout, a missing or
 * unreadable table, odd values in typed columns and output cut short must give a defined result.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/json/json.h"
#include "base/xml/xxml.h"
#include "db/sql_info.h"
#include "support/file_size_limit.h"
#include "support/read_value.h"
#include "support/test_database.h"

namespace orvan {
namespace {

using namespace std::string_literals;
using testing::HasSubstr;

class Tools : public testing::Test {
protected:
    // The dot in the name makes quoting necessary in each statement. The declared types matter
    // too: SQLite converts a value to its column's type where it can and otherwise stores it as it
    // is, so text can sit in ArticleID.
    Tools() { Db.Run("CREATE TABLE 'Pos.Items' (ItemName TEXT, ArticleID INTEGER, Price FLOAT)"); }

    // ASSERT needs a void function, and a failure here leaves Add but not the test that called it.
    void Add(const SQLite::TSQLValues& row) { ASSERT_TRUE(Db.InsertRow("Pos.Items", row)); }

    std::string Page(std::string_view table, TSQLInfo* info, const TTablePage& page = {}) {
        Json::Value out;
        return Db.GetTablePage(table, out, info, page) ? CompactJson(out) : "failed";
    }

    // Script is built from Directory and so has to be declared after it.
    test::TTestDatabase Db;
    test::TTempDir Directory;
    const std::string Script = Directory.Path("dump");
};

TEST_F(Tools, TheTableListHidesShadowTables) {
    // SQLite keeps the content of a full-text table in further tables of its own, which must not
    // show up in the list.
    Db.Run("CREATE VIRTUAL TABLE Notes USING fts3(Body)");
    EXPECT_THAT(test::Ok(Db.GetTableList()), testing::ElementsAre("Notes", "Pos.Items"));
}

TEST_F(Tools, ATableIsCreatedWithAllItsRowsOrNotAtAll) {
    constexpr SQLite::TSQLColumnDef Columns[] = {{"Key", SQLite::TSQLColumnDef::TType::PrimaryKey}};
    // The second row repeats the primary key and fails, and the table created just before has to
    // vanish with it.
    EXPECT_FALSE(Db.CreateTableWithRows("Keys", Columns, {{1}, {1}}));
    EXPECT_FALSE(Db.TableExists("Keys"));
    EXPECT_TRUE(Db.CreateTableWithRows("Keys", Columns, {{1}, {2}}));
    // With true, a row whose key is already there counts as success and leaves a single row for
    // that key.
    EXPECT_TRUE(Db.InsertRow("Keys", {2}, true));
    EXPECT_EQ(Db.Rows("SELECT * FROM Keys"), "1\n2");
}

TEST_F(Tools, ADumpBringsTheRowsBack) {
    // These rows hold what a script could easily spoil: quotes, NULL against empty text, leading
    // zeros, text in number columns and a zero byte. The s suffix keeps that byte, where a plain
    // literal would end at it.
    Add({"O'Neil", nullptr, -1.5});
    Add({"007", "1); DROP TABLE x; --", ""});
    Add({"a\0b"s, "1-2", "inf"});
    // hex() shows bytes after a zero byte, and quote() tells NULL from empty text and text from
    // numbers.
    const auto content = [&] { return Db.Rows("SELECT hex(ItemName),quote(ArticleID),quote(Price) FROM 'Pos.Items'"); };
    const std::string before = content();
    ASSERT_TRUE(Db.DumpTable("Pos.Items", Script));

    // The table is dropped first, so the script has to create it as well as fill it.
    Db.GetConnection().DropTable("Pos.Items");
    Db.Run(Directory.Read("dump"));
    EXPECT_EQ(content(), before);
}

TEST_F(Tools, APartialDumpReplacesOnlyItsRows) {
    Add({"O'Neil", nullptr, 2});
    Add({"other", 1, 9});
    // The last argument of DumpTable appends, so this earlier text must still be there. The script
    // deletes by the same condition it selected by, which leaves the row named other alone. Price
    // shows as 2.0 because the column stores floating point numbers.
    Directory.Write("dump", "first;\r");
    ASSERT_TRUE(Db.DumpTable("Pos.Items", Script, "WHERE Price=2", true));
    EXPECT_EQ(Directory.Read("dump"),
              "first;\rDELETE FROM 'Pos.Items' WHERE Price=2;\r"
              "INSERT INTO 'Pos.Items' (ItemName,ArticleID,Price) VALUES('O''Neil',NULL,2.0);\r");
}

TEST_F(Tools, APartialDumpOfTheCountersLeavesTheOtherTablesTheirs) {
    // Deleting B's row leaves its counter at 9 in sqlite_sequence, the table where SQLite keeps
    // the last number given out.
    Db.Run(
        "CREATE TABLE A (Id INTEGER PRIMARY KEY AUTOINCREMENT); CREATE TABLE B (Id INTEGER PRIMARY KEY AUTOINCREMENT);"
        "INSERT INTO A VALUES (5); INSERT INTO B VALUES (9); DELETE FROM B;");
    ASSERT_TRUE(Db.DumpTable("sqlite_sequence", Script, "WHERE name='A'"));
    Db.Run("UPDATE sqlite_sequence SET seq=7 WHERE name='A'");
    Db.Run(Directory.Read("dump"));
    // Without B's counter, its next row would take the number of one that was deleted.
    EXPECT_EQ(Db.Rows("SELECT name,seq FROM sqlite_sequence ORDER BY name"), "A|5\nB|9");
}

TEST_F(Tools, ADumpThatWouldBeIncompleteFails) {
    EXPECT_FALSE(Db.DumpTable("Nowhere", Script));
    EXPECT_FALSE(Db.DumpTable("Pos.Items", Script, "WHERE Nothing=1"));
    EXPECT_EQ(Directory.Read("dump"), "");
    // The limit of 10 bytes makes writing fail midway, which must be reported instead of leaving a
    // cut script that looks complete.
    EXPECT_FALSE(test::WithFileSizeLimit(10, [&] { return Db.DumpTable("Pos.Items", Script); }));
}

TEST_F(Tools, ASpreadsheetHasReadableHeadsAndOneCellAValue) {
    XXML empty;
    ASSERT_TRUE(Db.ExportSpreadsheet("Pos.Items", empty));
    EXPECT_THAT(empty.Str(), HasSubstr(R"(ss:ExpandedRowCount="0")"));

    Add({"Tea", 2, nullptr});
    Add({"Fish&Chips", 1, 7.5});
    XXML document;
    ASSERT_TRUE(Db.ExportSpreadsheet("Pos.Items", document, "ArticleID"));
    // The four rows are the heads, a blank row and two rows of data. The names are split for
    // reading, but ArticleID stays whole.
    EXPECT_THAT(document.Str(), HasSubstr(R"(<Worksheet ss:Name="Pos Items"><Table ss:ExpandedColumnCount="3" )"
                                          R"(ss:DefaultColumnWidth="110" ss:ExpandedRowCount="4")"));
    std::string cells;
    for (const TXmlNode* row : document.FindAll("\\Workbook\\Worksheet\\Table", "Row")) {
        for (const TXmlNode* cell : document.Children(row))
            cells += document.Get(cell, "Data") + "|";
        cells += ";";
    }
    // Sorting by ArticleID puts Fish first, the ampersand becomes a blank, and the NULL price
    // still gets its own empty cell, so the columns stay aligned.
    EXPECT_EQ(cells, "Item Name|ArticleID|Price|;|;Fish Chips|1|7.5|;Tea|2||;");
}

TEST_F(Tools, APageSendsANumberOnlyWhereItIsOne) {
    TSQLInfo info(Db);
    // Whole numbers go out as JSON numbers up to 4294967294; from 4294967295 on, and already at
    // -2147483649, they go out as text. NULL becomes 0, while text and fractions in this integer
    // column are sent as text.
    const std::pair<SQLite::TSQLValue, std::string> cases[] = {{-7, "-7"},
                                                               {nullptr, "0"},
                                                               {4294967294, "4294967294"},
                                                               {4294967295, R"("4294967295")"},
                                                               {-2147483649, R"("-2147483649")"},
                                                               {"12a", R"("12a")"},
                                                               {12.75, R"("12.75")"}};
    for (const auto& [stored, sent] : cases) {
        // Emptying the table makes the next row start at rowid 1 again, as the expected text
        // requires.
        Db.GetConnection().DeleteAll("Pos.Items");
        Add({"5", stored, 1.5});
        EXPECT_EQ(Page("pos.items", &info),
                  R"({"pos_items":[{"ArticleID":)" + sent + R"(,"ItemName":"5","Price":1.5,"rowid":1}],"total":1})");
    }
    // The page above recorded the column types under the table name it was given. Column names
    // match in any case, but the table name has to be spelt the same.
    EXPECT_EQ(info.GetColumnType("pos.items", "PRICE"), TColumnKind::Float);
    EXPECT_EQ(info.GetColumnType("pos.items", "rowid"), TColumnKind::Other);
    EXPECT_EQ(info.GetColumnType("Pos.Items", "Price"), TColumnKind::UnknownTable);
}

TEST_F(Tools, APageIsCutByOffsetAndCount) {
    for (const int id : {1, 2, 3})
        Add({"", id, 0});
    const std::string select = "SELECT ArticleID AS N FROM 'Pos.Items'";
    // The last two values are offset and count, and a count of 0 means no limit. From three rows,
    // offset 1 gives 2 and 3. The total counts the rows sent, not those in the table, and without
    // type information numbers go out as text.
    EXPECT_EQ(Page("t", nullptr, {"data", select, 1, 1}), R"({"data":[{"N":"2"}],"total":1})");
    EXPECT_EQ(Page("t", nullptr, {"data", select, 1, 0}), R"({"data":[{"N":"2"},{"N":"3"}],"total":2})");
    EXPECT_EQ(Page("t", nullptr, {"data", select, 0, 1}), R"({"data":[{"N":"1"}],"total":1})");
    EXPECT_EQ(Page("nowhere", nullptr), R"({"total":0})");

    Db.Close();
    EXPECT_EQ(Page("pos.items", nullptr), "failed");
}

TEST_F(Tools, ATableThatCannotBeReadGivesNeitherASheetNorAPage) {
    Add({"Tea", 2, 1.5});
    // The view can be prepared but fails when it runs, so the error arises while rows are being
    // fetched.
    Db.Run(
        "ALTER TABLE 'Pos.Items' RENAME TO Kept;"
        "CREATE VIEW 'Pos.Items' AS SELECT * FROM Kept WHERE abs(-9223372036854775808)");
    XXML document;
    EXPECT_FALSE(Db.ExportSpreadsheet("Pos.Items", document));
    // A failed export must leave the document as empty as a new one, not half filled.
    EXPECT_EQ(document.Str(), XXML().Str());
    // One that is not there at all has no rows, on its sheet as on its page.
    XXML missing;
    EXPECT_TRUE(Db.ExportSpreadsheet("nowhere", missing));
    EXPECT_THAT(missing.Str(), HasSubstr(R"(ss:ExpandedRowCount="0")"));
    TSQLInfo info(Db);
    EXPECT_EQ(Page("pos.items", &info), "failed");
    EXPECT_EQ(Page("Pos.Items", nullptr, {"data", "SELECT ItemName FROM 'Pos.Items'"}), "failed");
}

}  // namespace
}  // namespace orvan
