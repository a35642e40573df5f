#include "sql/result.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>

#include "base/text/numbers.h"

namespace orvan::SQLite {

bool TSQLStatus::IsTransient() const {
    switch (Code & 0xFF) {  // the primary code of an extended one
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
        return true;
    default:
        return false;
    }
}

std::optional<std::string_view> TSQLRow::Field(TSQLColumn column) const {
    if (!Names)
        return std::nullopt;
    const auto* name = std::get_if<std::string_view>(&column.Key);
    const size_t index =
        name ? static_cast<size_t>(std::ranges::find(*Names, *name) - Names->begin()) : std::get<size_t>(column.Key);
    if (index >= Cells.size() || !Cells[index])
        return std::nullopt;
    return *Cells[index];
}

std::string TSQLRow::Text(TSQLColumn column) const {
    return std::string(Field(column).value_or(""));
}

int64_t TSQLRow::Int64(TSQLColumn column) const {
    return ToNumber<int64_t>(Field(column).value_or(""));
}

double TSQLRow::Double(TSQLColumn column) const {
    const std::string_view text = Field(column).value_or("");
    double number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

}  // namespace orvan::SQLite
