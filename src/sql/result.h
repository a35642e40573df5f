#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvan::SQLite {

/// How a call ended. All of it is read under the lock that the call ran under, so it is never another thread's.
struct TSQLStatus {
    int Code = 0;       ///< SQLite's result code; 0 is success, and a closed connection gives 1
    std::string Error;  ///< SQLite's text for a failure
    int Changes = 0;    ///< rows that the (last) statement inserted, changed or deleted
    int64_t RowId = 0;  ///< the row that it inserted; 0 when it inserted none
    /// For a failed text from outside: the failing statement's number, counted from 1, and its first words.
    std::string Statement;

    bool Ok() const { return Code == 0; }
    explicit operator bool() const { return Ok(); }
    /// The failure lies with a lock, the disk or its room, not with the statement, which may succeed later.
    bool IsTransient() const;
};

/// Names a column by its position or by its exact name.
class TSQLColumn {
public:
    TSQLColumn(std::integral auto index) : Key(static_cast<size_t>(index)) {}
    TSQLColumn(const char* name) : Key(std::string_view(name)) {}
    TSQLColumn(std::string_view name) : Key(name) {}
    TSQLColumn(const std::string& name) : Key(std::string_view(name)) {}

private:
    friend class TSQLRow;

    std::variant<size_t, std::string_view> Key;
};

/// One row of a result. Cells are texts as SQLite renders them, and a BLOB keeps all its bytes. NULL, an unknown
/// column and the cells of a missing row all read as "" and 0.
class TSQLRow {
public:
    using TNames = std::shared_ptr<const std::vector<std::string>>;
    using TCells = std::vector<std::optional<std::string>>;

    /// The missing row.
    TSQLRow() = default;
    TSQLRow(TNames names, TCells cells) : Names(std::move(names)), Cells(std::move(cells)) {}

    /// False for the missing row.
    explicit operator bool() const { return Names != nullptr; }

    /// The cell's text inside this row; nothing for NULL and for a cell that is not there.
    std::optional<std::string_view> Field(TSQLColumn column) const;

    std::string Text(TSQLColumn column) const;

    /// The number that the cell begins with. The 32-bit forms wrap, so -1 and 4294967295 are the same value.
    int64_t Int64(TSQLColumn column) const;
    int32_t Int(TSQLColumn column) const { return static_cast<int32_t>(Int64(column)); }
    uint32_t UInt(TSQLColumn column) const { return static_cast<uint32_t>(Int64(column)); }
    bool Bool(TSQLColumn column) const { return Int64(column) != 0; }
    double Double(TSQLColumn column) const;

private:
    TNames Names;
    TCells Cells;
};

/// All rows of a query, as a plain value. A query that failed has no rows: a reader gets them through `TRead`, which
/// tells a failure from no rows.
///
///     for (const TSQLRow& row : *rows)
///         names.push_back(row.Text("Name"));
///     const int count = rows->First().Int(0);
class TSQLResult {
public:
    TSQLResult() = default;
    explicit TSQLResult(TSQLStatus status, TSQLRow::TNames names = {}, std::vector<TSQLRow> rows = {})
        : Outcome(std::move(status)), Names(std::move(names)), Rows(std::move(rows)) {}

    const TSQLStatus& Status() const { return Outcome; }
    bool Ok() const { return Outcome.Ok(); }

    bool Empty() const { return Rows.empty(); }
    size_t RowCount() const { return Rows.size(); }

    /// The columns are known even when no row came back. An index beyond them has the empty name.
    size_t ColumnCount() const { return Names ? Names->size() : 0; }
    std::string ColumnName(size_t index) const { return index < ColumnCount() ? (*Names)[index] : std::string(); }

    /// The first row, or the missing row. It may outlive the result.
    TSQLRow First() const& { return Rows.empty() ? TSQLRow() : Rows.front(); }
    TSQLRow First() && { return Rows.empty() ? TSQLRow() : std::move(Rows.front()); }

    auto begin() const { return Rows.begin(); }
    auto end() const { return Rows.end(); }

private:
    TSQLStatus Outcome;
    TSQLRow::TNames Names;
    std::vector<TSQLRow> Rows;
};

}  // namespace orvan::SQLite
