#pragma once

#include <cstdint>
#include <string_view>

#include "base/time/xtime.h"
#include "db/sql_base.h"

// What the implementations of the table classes have in common.

namespace orvan {

/// The numbers of the PMS and of the tills travel as `int`, but stand in the tables without a sign.
constexpr uint32_t Unsigned(int number) {
    return static_cast<uint32_t>(number);
}

/// A time of day as the tables hold it: 09:05 is 905.
inline int HourAndMinute(const xtime& time) {
    return time.Format("%H%M").ToNumber<int>();
}

/// Changes a table that is only created on demand. Without the table there is nothing to do, which is no failure; a
/// schema that cannot be read is one.
template <class... TValues>
bool ExecuteIfPresent(TSQLBase& database, std::string_view table, std::string_view sql, const TValues&... values) {
    const auto lock = database.Lock();
    const SQLite::TRead<bool> present = database.HasTable(table);
    return present && (!*present || database.Execute(sql, values...).Ok());
}

}  // namespace orvan
