#include "sql/statement.h"

#include <sqlite3.h>

#include "base/text/xstream.h"
#include "platform/terminal.h"
#include "sql/budget.h"

namespace orvan::SQLite {
namespace {

/// Binds without copying: the values outlive the run.
struct TBinder {
    sqlite3_stmt* Statement;
    int Index;

    int operator()(std::nullptr_t) const { return sqlite3_bind_null(Statement, Index); }
    int operator()(int64_t number) const { return sqlite3_bind_int64(Statement, Index, number); }
    int operator()(double number) const { return sqlite3_bind_double(Statement, Index, number); }
    int operator()(const std::string& text) const {
        return sqlite3_bind_text64(Statement, Index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    int operator()(const TBlob& blob) const {
        return sqlite3_bind_blob64(Statement, Index, blob.Bytes.data(), blob.Bytes.size(), SQLITE_STATIC);
    }
};

/// A statement that is not reset keeps its snapshot of the database, and pointers to its values.
struct TRewind {
    sqlite3_stmt* Statement;

    ~TRewind() {
        sqlite3_reset(Statement);
        sqlite3_clear_bindings(Statement);
    }
};

/// What a row takes in memory, near enough.
size_t HeldBytes(const TSQLRow::TCells& cells) {
    size_t bytes = sizeof(TSQLRow) + cells.capacity() * sizeof(TSQLRow::TCells::value_type);
    for (const auto& cell : cells)
        bytes += cell ? cell->capacity() : 0;
    return bytes;
}

}  // namespace

TSQLStatus Failed(int code) {
    return {.Code = code, .Error = sqlite3_errstr(code)};
}

TSQLStatus Failed(sqlite3* database) {
    return {.Code = sqlite3_errcode(database), .Error = sqlite3_errmsg(database)};
}

void ReportFailure(const TSQLStatus& failure, std::string_view sql) {
    platform::PrintErrorLine(Concat("database error: ", failure.Code, " ", failure.Error, " -> ", sql));
}

void TStatement::TFinalize::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

TSQLStatus TStatement::Prepare(sqlite3* database, const char*& text) {
    sqlite3_stmt* compiled = nullptr;
    const int code = sqlite3_prepare_v2(database, text, -1, &compiled, &text);
    TSQLStatus status = code == SQLITE_OK ? TSQLStatus() : Failed(database);
    Compiled.reset(compiled);
    return status;
}

bool TStatement::IsReadOnly() const {
    return sqlite3_stmt_readonly(Compiled.get()) != 0;
}

TSQLResult TStatement::Run(std::span<const TSQLValue> values) {
    const TRewind rewind{Compiled.get()};
    if (TSQLStatus bound = Bind(values); !bound)
        return TSQLResult(std::move(bound));
    return StepThrough();
}

TSQLStatus TStatement::Bind(std::span<const TSQLValue> values) {
    if (static_cast<size_t>(sqlite3_bind_parameter_count(Compiled.get())) != values.size())
        return {.Code = SQLITE_RANGE, .Error = "wrong number of values"};
    for (int index = 0; const TSQLValue& value : values) {
        if (const int code = std::visit(TBinder{Compiled.get(), ++index}, value.Get()); code != SQLITE_OK)
            return Failed(code);
    }
    return {};
}

TSQLResult TStatement::StepThrough() {
    // SQLite keeps the row id and the count of an earlier statement when this one has none.
    sqlite3* const database = sqlite3_db_handle(Compiled.get());
    sqlite3_set_last_insert_rowid(database, 0);
    const int64_t changesBefore = sqlite3_total_changes64(database);

    int code = sqlite3_step(Compiled.get());
    // Only now: after a change of the schema the first step compiles the statement again.
    TSQLRow::TNames names = ReadNames();
    std::vector<TSQLRow> rows;
    for (; code == SQLITE_ROW; code = sqlite3_step(Compiled.get())) {
        TSQLRow::TCells cells = ReadCells();
        if (!ChargeHeldBytes(HeldBytes(cells)))
            return TSQLResult({.Code = SQLITE_NOMEM, .Error = "the rows take more memory than the budget allows"});
        rows.emplace_back(names, std::move(cells));
    }
    if (code != SQLITE_DONE)
        return TSQLResult(Failed(database));

    const bool changed = sqlite3_total_changes64(database) != changesBefore;
    return TSQLResult(
        {.Changes = changed ? sqlite3_changes(database) : 0, .RowId = sqlite3_last_insert_rowid(database)},
        std::move(names), std::move(rows));
}

TSQLRow::TNames TStatement::ReadNames() {
    auto names = std::make_shared<std::vector<std::string>>(sqlite3_column_count(Compiled.get()));
    for (int column = 0; std::string & name : *names) {
        if (const char* text = sqlite3_column_name(Compiled.get(), column++))
            name = text;
    }
    return names;
}

TSQLRow::TCells TStatement::ReadCells() {
    TSQLRow::TCells cells(sqlite3_column_count(Compiled.get()));
    for (int column = 0; auto& cell : cells) {
        if (const auto* text = sqlite3_column_text(Compiled.get(), column))
            cell.emplace(reinterpret_cast<const char*>(text), sqlite3_column_bytes(Compiled.get(), column));
        ++column;
    }
    return cells;
}

}  // namespace orvan::SQLite
