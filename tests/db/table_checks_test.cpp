/*
 * Exercises CheckTable, which looks for rows that a lookup could not tell apart and reports them
 * as duplicates or as overlapping ranges. Tests fill the mapping and Pos tables by SQL and compare
 * the findings, where both rows of a colliding pair are reported. A table that cannot be read must
 * fail the check instead of passing as one without findings.
 */
#include "db/table_checks.h"

#include <gmock/gmock.h>

#include "db/sql_mappings.h"
#include "db/sql_pos.h"
#include "support/read_value.h"
#include "support/test_database.h"

namespace orvan::test {
namespace {

class TableChecks : public testing::Test {
protected:
    TTestDatabase Database;
    TSQLMappings Mappings{Database};
    TSQLPOS Pos{Database};
};

TEST_F(TableChecks, RowsCollideOnlyWhenALookupHasToGuess) {
    struct TCase {
        std::string Table;
        std::string Rows;
        std::string Reported;  // a letter for each row: duplicate, overlapping or sound
    };
    // Ranges include both ends, so 1 to 5 and 5 to 9 collide at 5 while 10 to 10 is free. A range
    // of 0 to 0 does not collide with a definite one, and 7 to 3 contains nothing. A row with a
    // value of its own, such as the 7 in the third column of ProductGroup, may stand beside rows
    // that hold 0 there. A shift may have two rows to get past midnight.
    const TCase cases[] = {
        {"Mappings.Device", "(0,1,''),(5,1,''),(6,1,''),(5,2,''),(5,3,'')", "-d-dd"},
        {"Mappings.Device", "(0,1,''),(0,2,'')", "dd"},
        {"Mappings.CashRegister", "(0,0,0,9,''),(0,0,5,1,''),(0,6,9,2,''),(1,1,9,3,'')", "----"},
        {"Mappings.CashRegister", "(0,1,5,1,''),(0,5,9,2,''),(0,10,10,3,'')", "oo-"},
        {"Mappings.CashRegister", "(0,1,9,1,''),(0,7,3,2,'')", "--"},
        {"Mappings.Payment", "(1,0,0,0,1,''),(1,0,1,9,2,''),(1,2,1,9,3,''),(2,0,1,9,4,'')", "----"},
        {"Mappings.Payment", "(1,0,1,9,1,''),(1,0,1,9,2,''),(1,0,4,4,3,'')", "ddo"},
        {"Mappings.ProductGroup", "(1,9,0,0,0,0,1,''),(5,20,0,0,0,0,2,''),(5,20,7,0,0,0,3,'')", "oo-"},
        {"Mappings.ProductGroup", "(1,9,0,1,2,0,1,''),(1,9,0,3,4,0,2,''),(1,9,0,0,0,0,3,'')", "---"},
        {"Mappings.ProductGroup", "(0,0,0,1,5,0,1,''),(0,0,0,5,6,0,2,''),(0,0,0,0,0,0,3,'')", "oo-"},
        {"Pos.Shifts", "(0,0,0,''),(1,0,559,''),(1,2200,2359,''),(2,600,2159,''),(3,0,0,'')", "-----"},
        {"Pos.Shifts", "(1,600,1100,''),(2,600,1100,'')", "oo"},
        {"Pos.Outlets", "(1,3,''),(2,3,''),(1,4,'')", "dd-"},
        {"Pos.Articles", "(1,1,'',1,''),(2,1,'',1,''),(1,1,'',2,'')", "d-d"},
    };
    for (const auto& [table, rows, expected] : cases) {
        Database.Run("DELETE FROM '" + table + "'; INSERT INTO '" + table + "' VALUES " + rows);
        std::string reported(expected.size(), '-');
        // The row numbers start at 1 again because the table was emptied before the insert, so
        // RowId - 1 is the position in the list. A finding for a row outside the case makes at()
        // throw.
        for (const TTableFinding& finding : Ok(CheckTable(Database, table)))
            reported.at(finding.RowId - 1) = finding.Type.front();
        EXPECT_EQ(reported, expected) << table << " " << rows;
    }
}

TEST_F(TableChecks, WithoutANameEveryTableThatExistsIsChecked) {
    EXPECT_TRUE(Ok(CheckTable(Database)).empty());
    Database.Run("INSERT INTO 'Pos.Payments' VALUES (1,1,''),(1,2,''); INSERT INTO 'Mappings.Device' VALUES (0,1,'')");

    std::vector<std::string> lines;
    for (const TTableFinding& finding : Ok(CheckTable(Database)))
        lines.push_back(finding.Table + ": " + finding.Type + ", " + finding.Error);
    // One inserted device row is enough for a pair, as it collides with row 1 that the table
    // already holds. The findings come by table, not in the order of insertion.
    EXPECT_THAT(lines, testing::ElementsAre("mappings.device: duplicate entry (check: Device), same as row 2",
                                            "mappings.device: duplicate entry (check: Device), same as row 1",
                                            "pos.payments: duplicate entry (check: Payment), same as row 2",
                                            "pos.payments: duplicate entry (check: Payment), same as row 1"));
}

TEST_F(TableChecks, ATableThatCannotBeReadFailsItsCheck) {
    for (const std::string table : {"Mappings.Device", "Pos.Shifts"}) {
        SCOPED_TRACE(table);
        Database.Run("ALTER TABLE '" + table + "' RENAME TO Kept");
        // The view takes the table's name and fails with an integer overflow when it is read. The
        // check of all tables has to fail as well, and not pass over the one it could not read.
        Database.Run("CREATE VIEW '" + table + "' AS SELECT * FROM Kept WHERE abs(-9223372036854775808)");
        EXPECT_FALSE(CheckTable(Database, table));
        EXPECT_FALSE(CheckTable(Database));
        Database.Run("DROP VIEW '" + table + "'; ALTER TABLE Kept RENAME TO '" + table + "'");
        EXPECT_TRUE(CheckTable(Database, table));
    }
}

}  // namespace
}  // namespace orvan::test
