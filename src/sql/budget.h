#pragma once

#include <cstdint>

#include "sql/connection.h"

namespace orvan::SQLite {

/// Holds the database lock until the end of the block, and interrupts the block's statements (code 9) once they have
/// taken too long or the process has grown by too many bytes. For an operator's SQL, which may never end.
/// Budgets do not nest.
class [[nodiscard]] TSQLBudget {
public:
    TSQLBudget(const TSQLBaseConnection& connection, platform::TTimeout time, uint64_t bytes);
    ~TSQLBudget();
    TSQLBudget(const TSQLBudget&) = delete;
    TSQLBudget& operator=(const TSQLBudget&) = delete;

private:
    bool IsSpent();

    TSQLHandle& Handle;
    const scope_lock Lock;
    const platform::TClock::time_point Deadline;
    const uint64_t MemoryLimit;
    platform::TClock::time_point NextCheck;
};

}  // namespace orvan::SQLite
