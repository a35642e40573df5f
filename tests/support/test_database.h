#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <string_view>

#include "db/sql_base.h"
#include "support/temp_dir.h"

namespace orvan::test {

/// An open interface database in a file of its own, without tables.
class TTestDatabase : private TTempDir, public TSQLBase {
public:
    TTestDatabase() : TSQLBase(TTempDir::Path("data.kiv")) { Reopen(); }
    using TSQLBase::Read;

    void Reopen() {
        Close();
        // Cost needs the handle, which SQLite shows to every registered extension.
        const auto hook = reinterpret_cast<void (*)()>(&NoteHandle);
        sqlite3_auto_extension(hook);
        EXPECT_TRUE(Open());
        sqlite3_cancel_auto_extension(hook);
        Handle = LastOpened;
        EXPECT_TRUE(GetConnection().SetSynchronous(SQLite::TSynchronous::Off));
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
    void AllowWrites(const std::string& kind, const std::string& table) {
        Run("DROP TRIGGER 'refuse " + kind + " " + table + "'");
    }

    /// The steps that SQLite's machine takes for `work`, once its statements are prepared: a cost that does not depend
    /// on the load of the computer.
    int Cost(const auto& work) {
        work();
        int steps = 0;
        sqlite3_progress_handler(Handle, 1, CountStep, &steps);
        work();
        sqlite3_progress_handler(Handle, 0, nullptr, nullptr);
        return steps;
    }

private:
    static int NoteHandle(sqlite3* handle, char**, const sqlite3_api_routines*) {
        LastOpened = handle;
        return SQLITE_OK;
    }

    static int CountStep(void* steps) {
        ++*static_cast<int*>(steps);
        return 0;
    }

    static inline thread_local sqlite3* LastOpened = nullptr;
    sqlite3* Handle = nullptr;
};

/// The start of a statement that can select from Numbers(N), which counts from 1.
inline std::string WithNumbers(int count) {
    return "WITH RECURSIVE Numbers(N) AS (SELECT 1 UNION ALL SELECT N+1 FROM Numbers WHERE N<" + std::to_string(count) +
           ") ";
}

}  // namespace orvan::test
