#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sql/read.h"

// Consistency checks of the mapping and point-of-sale tables: they find the rows among which a lookup has to guess.
// Table names count in any case.

namespace orvan {

class TSQLBase;

struct TTableFinding {
    std::string Table;  ///< In lower case.
    int64_t RowId = 0;
    std::string Type;   ///< What is wrong, and in which columns.
    std::string Error;  ///< Names a row that this one collides with.
};

bool HasTableChecks(std::string_view table);

/// One finding for each row with a duplicate key or an overlapping range, by table and row. The empty name means every
/// table, and a missing table has no findings. A table that cannot be read fails the check. Nothing is repaired.
SQLite::TRead<std::vector<TTableFinding>> CheckTable(const TSQLBase& database, std::string_view table = {});

}  // namespace orvan
