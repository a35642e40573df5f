#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "sql/result.h"
#include "sql/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvan::SQLite {

/// A failure with SQLite's general text for the code.
TSQLStatus Failed(int code);

/// The failure of the last call on `database`.
TSQLStatus Failed(sqlite3* database);

/// Writes the failure of a statement to standard error.
void ReportFailure(const TSQLStatus& failure, std::string_view sql);

/// One prepared statement. Internal to this folder; used only under the database lock.
class TStatement {
public:
    /// Compiles the first statement of `text` and moves `text` behind it. Blanks and comments alone compile to an empty
    /// statement.
    TSQLStatus Prepare(sqlite3* database, const char*& text);

    bool Empty() const { return !Compiled; }
    bool IsReadOnly() const;

    /// Runs it to its end, and leaves it ready for the next run.
    TSQLResult Run(std::span<const TSQLValue> values);

private:
    struct TFinalize {
        void operator()(sqlite3_stmt* statement) const;
    };

    TSQLStatus Bind(std::span<const TSQLValue> values);
    TSQLResult StepThrough();
    TSQLRow::TNames ReadNames();
    TSQLRow::TCells ReadCells();

    std::unique_ptr<sqlite3_stmt, TFinalize> Compiled;
};

}  // namespace orvan::SQLite
