#pragma once

#include <cstdint>
#include <functional>

#include "sql/connection.h"

namespace orvan::SQLite {

/// What SQLite has allocated on one thread since a budget began there, less what it freed there.
struct TSQLHeapAccount {
    int64_t Used = 0;
    int64_t Limit = 0;
};

/// Counts bytes that the calling thread keeps of SQLite's results against the bytes of a budget in force there, as if
/// SQLite had allocated them. False when they would go beyond it; true when no budget counts.
bool ChargeHeldBytes(size_t bytes);

/// Holds the database lock until the end of the block, and interrupts the block's statements (code 9) once they have
/// taken too long, the process has grown by too many bytes, or the stopping test says so. For an operator's SQL, which
/// may never end.
/// With a largest value, SQLite also refuses a text or blob longer than that (code 18), and what it would allocate on
/// this thread beyond the bytes (code 7), at once, and so are the rows that a statement returns beyond them: one step
/// of a statement may take a gigabyte, and the growth of the process is seen only between steps. Budgets do not nest.
class [[nodiscard]] TSQLBudget {
public:
    TSQLBudget(const TSQLBaseConnection& connection, platform::TTimeout time, uint64_t bytes, int largestValue = 0,
               std::function<bool()> stopping = {});
    ~TSQLBudget();
    TSQLBudget(const TSQLBudget&) = delete;
    TSQLBudget& operator=(const TSQLBudget&) = delete;

    /// Counts what SQLite allocates on each thread; before the first connection opens, or SQLite refuses it.
    static void CountAllocations();

private:
    bool IsSpent();

    TSQLHandle& Handle;
    const scope_lock Lock;
    const platform::TClock::time_point Deadline;
    const uint64_t MemoryLimit;
    const std::function<bool()> Stopping;
    platform::TClock::time_point NextCheck;
    int LengthBefore = -1;  // the connection's own limit, while a largest value is in force
    TSQLHeapAccount Heap;
    bool HeapLimited = false;
};

}  // namespace orvan::SQLite
