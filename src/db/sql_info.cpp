/*
 * Answers what kind of data a column holds from a cache that is filled table by table. Lookups do
 * not query the database, so CreateTableInfo has to run before them, and again once a table's
 * columns have changed.
 */
#include "db/sql_info.h"

#include <algorithm>
#include <utility>

#include "base/text/xstring.h"
#include "db/sql_base.h"

namespace orvan {
namespace {

// Matched exactly, including case and any length: "integer" is Integer, but "Integer" and
// "VARCHAR(20)" are Other.
constexpr std::pair<std::string_view, TColumnKind> Kinds[] = {
    {"INTEGER", TColumnKind::Integer}, {"integer", TColumnKind::Integer}, {"BOOL", TColumnKind::Integer},
    {"NUMERIC", TColumnKind::Integer}, {"FLOAT", TColumnKind::Float},     {"DOUBLE", TColumnKind::Float},
    {"TEXT", TColumnKind::Text},       {"text", TColumnKind::Text},       {"CHAR", TColumnKind::Text},
    {"VARCHAR", TColumnKind::Text},    {"BLOB", TColumnKind::Blob},
};

TColumnKind KindOf(std::string_view declaredType) {
    const auto found = std::ranges::find(Kinds, declaredType, [](const auto& kind) { return kind.first; });
    return found == std::end(Kinds) ? TColumnKind::Other : found->second;
}

std::string Lower(std::string_view name) {
    return xstring(name).ToLower();
}

}  // namespace

SQLite::TRead<bool> TSQLInfo::CreateTableInfo(std::string_view table) {
    const SQLite::TSQLRead rows = Database.Read("SELECT * FROM pragma_table_info(?)", table);
    if (!rows)
        return rows.Failure();
    TColumns columns;
    for (const auto& row : *rows) {
        columns.emplace(Lower(row.Text("name")),
                        TSQLColumnInfo{KindOf(row.Text("type")), row.Bool("notnull"), row.Bool("pk")});
    }
    if (columns.empty())
        return false;
    Tables[Lower(table)] = std::move(columns);
    return true;
}

const TSQLColumnInfo* TSQLInfo::FindColumn(std::string_view table, std::string_view column) const {
    // Only the column's name is lowered here; "Guests" would miss the entry stored as "guests".
    const auto columns = Tables.find(table);
    if (columns == Tables.end())
        return nullptr;
    const auto found = columns->second.find(Lower(column));
    return found == columns->second.end() ? nullptr : &found->second;
}

// An empty column name also gives UnknownTable, even when the table is known.
TColumnKind TSQLInfo::GetColumnType(std::string_view table, std::string_view column) const {
    if (column.empty() || !HasTableInfo(table))
        return TColumnKind::UnknownTable;
    const TSQLColumnInfo* info = FindColumn(table, column);
    return info ? info->Kind : TColumnKind::Other;
}

}  // namespace orvan
