#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "db/sql_base.h"
#include "support/temp_dir.h"

namespace orvan::test {

/// An open interface database in a file of its own, without tables.
class TTestDatabase : private TTempDir, public TSQLBase {
public:
    TTestDatabase() : TSQLBase(TTempDir::Path("data.kiv")) {
        EXPECT_TRUE(Open());
        GetConnection().SetSynchronous(SQLite::TSynchronous::Off);
    }

    /// Runs statements that must succeed.
    void Run(std::string_view sql) { Rows(sql); }

    /// The answer of a query, with "|" between cells and a line break between rows.
    std::string Rows(std::string_view sql) {
        const SQLite::TSQLResult result = Query(sql);
        EXPECT_TRUE(result.Ok()) << sql << ": " << result.Status().Error;
        std::string text;
        for (const SQLite::TSQLRow& row : result) {
            for (size_t column = 0; column < result.ColumnCount(); ++column)
                text += (column == 0 ? "\n" : "|") + row.Text(column);
        }
        return text.erase(0, 1);
    }

    /// From now on every "INSERT", "UPDATE" or "DELETE" of a row of the table fails.
    void RefuseWrites(const std::string& kind, const std::string& table) {
        Run("CREATE TRIGGER 'refuse " + kind + " " + table + "' BEFORE " + kind + " ON '" + table +
            "' BEGIN SELECT RAISE(ABORT,'refused'); END");
    }
};

}  // namespace orvan::test
