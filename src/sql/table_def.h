#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvan::SQLite {

/// One column of a table's definition:
///
///     using enum SQLite::TSQLColumnDef::TType;
///     using enum SQLite::TSQLColumnDef::TOption;
///     constexpr SQLite::TSQLColumnDef NoteColumns[] = {
///         {"Ref", PrimaryKey, AutoIncrement}, {"Client", Integer, NotNull}, {"Body", Text}};
struct TSQLColumnDef {
    enum class TType {
        Untyped,
        Integer,
        Text,
        Blob,
        VarChar,
        Numeric,
        PrimaryKey,  ///< INTEGER PRIMARY KEY
        Fts3,        ///< as the first column's type, makes the table a full-text table
        Fts4,
    };

    /// Bits of Options. NotNull is for ordinary columns, the other two for a PrimaryKey.
    enum TOption : unsigned { NotNull = 1, AutoIncrement = 2, ReplaceOnConflict = 4 };

    std::string_view Name;
    TType Type = TType::Untyped;
    unsigned Options = 0;
    int Size = 0;  ///< the length of a VarChar
};

using TSQLTableDef = std::span<const TSQLColumnDef>;

/// The CREATE statement of a table. An ordinary table gets "IF NOT EXISTS".
std::string BuildCreateStatement(std::string_view table, TSQLTableDef columns);

/// The statement that adds the column to an existing table, in whose rows it holds 0, or the empty text for a text.
/// Empty for a key column, which SQLite cannot add.
std::string BuildAddColumnStatement(std::string_view table, const TSQLColumnDef& column);

}  // namespace orvan::SQLite
