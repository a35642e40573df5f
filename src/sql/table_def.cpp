#include "sql/table_def.h"

#include "sql/value.h"

namespace orvan::SQLite {
namespace {

using TType = TSQLColumnDef::TType;

std::string TypeText(const TSQLColumnDef& column) {
    switch (column.Type) {
    case TType::Integer:
        return "INTEGER";
    case TType::Text:
        return "TEXT";
    case TType::Blob:
        return "BLOB";
    case TType::VarChar:
        return "VARCHAR(" + std::to_string(column.Size) + ")";
    case TType::Numeric:
        return "NUMERIC";
    case TType::PrimaryKey:
        return "INTEGER PRIMARY KEY";
    default:
        return {};
    }
}

std::string OptionsText(const TSQLColumnDef& column) {
    const auto word = [&](TSQLColumnDef::TOption option, const char* text) {
        return std::string(column.Options & option ? text : "");
    };
    if (column.Type != TType::PrimaryKey)
        return word(TSQLColumnDef::NotNull, " NOT NULL");
    return word(TSQLColumnDef::ReplaceOnConflict, " ON CONFLICT REPLACE") +
           word(TSQLColumnDef::AutoIncrement, " AUTOINCREMENT");
}

/// Empty for an ordinary table.
std::string FullTextModule(TSQLTableDef columns) {
    const TType type = columns.empty() ? TType::Untyped : columns.front().Type;
    return type == TType::Fts3 ? "fts3" : type == TType::Fts4 ? "fts4" : "";
}

}  // namespace

std::string BuildCreateStatement(std::string_view table, TSQLTableDef columns) {
    const std::string fullText = FullTextModule(columns);
    std::string sql = fullText.empty() ? "CREATE TABLE IF NOT EXISTS " + QuoteText(table) + " ("
                                       : "CREATE VIRTUAL TABLE " + QuoteText(table) + " USING " + fullText + "(";
    for (const char* separator = ""; const TSQLColumnDef& column : columns) {
        sql += std::exchange(separator, ",") + QuoteText(column.Name) + " ";
        if (fullText.empty())
            sql += TypeText(column) + OptionsText(column);
    }
    return sql + ");";
}

std::string BuildAddColumnStatement(std::string_view table, const TSQLColumnDef& column) {
    if (column.Type == TType::PrimaryKey || !FullTextModule({&column, 1}).empty())
        return {};
    const bool text = column.Type == TType::Text || column.Type == TType::VarChar;
    return "ALTER TABLE " + QuoteName(table) + " ADD COLUMN " + QuoteName(column.Name) + " " + TypeText(column) +
           OptionsText(column) + (text ? " DEFAULT ''" : " DEFAULT 0") + ";";
}

}  // namespace orvan::SQLite
