#include "gui/tables/row_values.h"

#include <json/value.h>

#include <cmath>

#include "db/sql_info.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

using SQLite::TSQLValue;

/// SQLite stores such a text as the number; any other it would keep as a text, whatever the column's type.
bool IsNumber(const xstring& text) {
    return text.Matches(R"(\A *[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)? *\z)");
}

/// With `IntegerPart` the fraction is dropped toward zero.
TSQLValue RealValue(double number, TColumnKind kind, TRealForm form) {
    constexpr double IntegerLimit = 0x1p63;
    const bool whole = form == TRealForm::IntegerPart;
    if (whole)
        number = std::trunc(number);
    // Beyond the integers a whole number stays a real.
    if (whole && number >= -IntegerLimit && number < IntegerLimit) {
        const auto integer = static_cast<int64_t>(number);
        return kind == TColumnKind::Text ? TSQLValue(std::to_string(integer)) : TSQLValue(integer);
    }
    if (kind != TColumnKind::Text)
        return number;
    std::string text;
    AppendFormat(text, whole ? "%.0f" : "%f", number);
    return text;
}

}  // namespace

std::optional<TColumnKind> FindColumnKind(const TSQLInfo& info, std::string_view table, std::string_view column) {
    if (const TSQLColumnInfo* declared = info.FindColumn(table, column))
        return declared->Kind;
    return column == "rowid" ? std::optional(TColumnKind::Integer) : std::nullopt;
}

// Null is the SQL NULL, in a text column too: the word would be a text that nobody sent. An array or an object fits no
// cell, and is refused rather than stored as NULL, which would lose what was sent without a word.
std::optional<TSQLValue> ToColumnValue(const Json::Value& value, TColumnKind kind, TRealForm realForm) {
    if (value.isNull())
        return TSQLValue();
    if (value.isString()) {
        const bool holdsNumbers = kind == TColumnKind::Integer || kind == TColumnKind::Float;
        return holdsNumbers && !IsNumber(value.asString()) ? std::nullopt : std::optional<TSQLValue>(value.asString());
    }
    if (value.isBool() || (value.isInt64() && value.type() != Json::realValue))
        return TSQLValue(value.asInt64());
    // Beyond the integers that SQLite holds, a whole number stays exact only as the text of a text column.
    if (value.type() == Json::uintValue)
        return kind == TColumnKind::Text ? std::optional<TSQLValue>(std::to_string(value.asUInt64())) : std::nullopt;
    if (value.isNumeric())
        return RealValue(value.asDouble(), kind, realForm);
    platform::PrintErrorLine("unsupported json type");
    return std::nullopt;
}

std::optional<TRowValues> ReadRowValues(const Json::Value& row, const TSQLInfo& info, std::string_view table,
                                        std::string_view except, TRealForm realForm) {
    TRowValues cells;
    for (const std::string& column : row.getMemberNames()) {
        if (column == except)
            continue;
        Json::Value posted = row[column];
        if (posted.isString())
            posted = xstring(posted.asString()).ReplaceAll("\"", "'");
        const auto kind = FindColumnKind(info, table, column);
        auto value = kind ? ToColumnValue(posted, *kind, realForm) : std::nullopt;
        if (!value)
            return std::nullopt;
        cells.Columns.emplace_back(SQLite::QuoteName(column));
        cells.Values.push_back(std::move(*value));
    }
    return cells;
}

}  // namespace orvan
