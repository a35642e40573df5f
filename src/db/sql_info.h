#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "sql/read.h"

namespace orvan {

class TSQLBase;

/// What a column holds, judged by its declared type.
enum class TColumnKind { UnknownTable = -1, Other = 0, Integer = 1, Float = 2, Text = 3, Blob = 4 };

struct TSQLColumnInfo {
    TColumnKind Kind = TColumnKind::Other;
    bool NotNull = false;
    bool PrimaryKey = false;
};

/// Remembers the columns of tables and views, under the table's name in lower case. Not thread-safe.
class TSQLInfo {
public:
    explicit TSQLInfo(const TSQLBase& database) : Database(database) {}

    /// Reads the table's columns, anew if they were known. False when there is no such table; when they cannot be
    /// read, a failure, and what was known of the table is kept.
    SQLite::TRead<bool> CreateTableInfo(std::string_view table);

    // These take the table's name in lower case, and the column's in any case.

    bool HasTableInfo(std::string_view table) const { return Tables.contains(table); }

    /// Null when the table or the column is unknown.
    const TSQLColumnInfo* FindColumn(std::string_view table, std::string_view column) const;

    /// Other for a column that the table does not declare, such as "rowid".
    TColumnKind GetColumnType(std::string_view table, std::string_view column) const;

private:
    using TColumns = std::map<std::string, TSQLColumnInfo, std::less<>>;

    const TSQLBase& Database;
    std::map<std::string, TColumns, std::less<>> Tables;
};

}  // namespace orvan
