#pragma once

#include <json/forwards.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/xstring.h"
#include "sql/value.h"

namespace orvan {

class TSQLInfo;
enum class TColumnKind;

/// How a real number is written: an update keeps its integer part, an insert the number.
enum class TRealForm { IntegerPart, Number };

/// Cells of a request's row that are fit for a statement.
struct TRowValues {
    std::vector<xstring> Columns;  ///< Quoted.
    SQLite::TSQLValues Values;
};

/// The kind of a column that the table declares, or of "rowid". Nothing for any other name.
std::optional<TColumnKind> FindColumnKind(const TSQLInfo& info, std::string_view table, std::string_view column);

/// The value to bind. Nothing for an array, an object, a text that is no number when the column holds numbers, and a
/// number above the signed 64-bit range unless the column holds texts.
std::optional<SQLite::TSQLValue> ToColumnValue(const Json::Value& value, TColumnKind kind, TRealForm realForm);

/// The members of an object but `except`, in the order of their names, and with single quotes for double ones in
/// texts. Nothing when one of them is no column or does not fit its column.
std::optional<TRowValues> ReadRowValues(const Json::Value& row, const TSQLInfo& info, std::string_view table,
                                        std::string_view except, TRealForm realForm);

}  // namespace orvan
