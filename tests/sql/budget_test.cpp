#include "sql/budget.h"

#include <gtest/gtest.h>

namespace orvan::SQLite {
namespace {

constexpr int Interrupted = 9;

TEST(Budget, AnEndlessStatementIsInterruptedByTimeOrMemoryAndLaterOnesAreNot) {
    TSQLConnection connection;
    ASSERT_EQ(connection.Open(":memory:"), 0);
    const std::string numbers = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) ";
    {
        const TSQLBudget budget(connection, 50ms, uint64_t{1} << 40);
        EXPECT_EQ(connection.Query(numbers + "SELECT count(*) FROM n").Status().Code, Interrupted);
    }
    {
        const TSQLBudget budget(connection, 1h, uint64_t{1} << 20);
        EXPECT_EQ(connection.Query(numbers + "SELECT printf('%100d', i) FROM n").Status().Code, Interrupted);
    }
    EXPECT_EQ(connection.Query(numbers + "SELECT i FROM n LIMIT 50000").RowCount(), 50000u);
}

}  // namespace
}  // namespace orvan::SQLite
