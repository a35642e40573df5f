/*
 * Runs statements under a TSQLBudget, which limits a connection's time, memory and value size for
 * as long as the object lives. Each test sets one limit tight and the others far out of reach, so
 * the result code tells which one stopped the statement. After the budget's scope ends, the same
 * connection runs similar or identical work to its end, which shows that the limits were lifted.
 */
#include "sql/budget.h"

#include <gtest/gtest.h>

#include <atomic>

namespace orvan::SQLite {
namespace {

constexpr int Interrupted = 9;

TEST(Budget, AnEndlessStatementIsInterruptedByTimeMemoryOrAStopAndLaterOnesAreNot) {
    TSQLConnection connection;
    ASSERT_EQ(connection.Open(":memory:"), 0);
    // The recursion has no end condition, so a count over it can end only by interruption.
    const std::string numbers = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) ";
    {
        const TSQLBudget budget(connection, 50ms, uint64_t{1} << 40);
        EXPECT_EQ(connection.Query(numbers + "SELECT count(*) FROM n").Status().Code, Interrupted);
    }
    {
        // Each row has at least 100 characters, so about 10,500 rows pass the 1 MiB allowed here.
        const TSQLBudget budget(connection, 1h, uint64_t{1} << 20);
        EXPECT_EQ(connection.Query(numbers + "SELECT printf('%100d', i) FROM n").Status().Code, Interrupted);
    }
    {
        std::atomic<int> looks{0};
        // The callback asks for a stop by returning true, here at its fourth call, when looks
        // becomes 4.
        const TSQLBudget budget(connection, 1h, uint64_t{1} << 40, 0, [&looks] { return ++looks > 3; });
        EXPECT_EQ(connection.Query(numbers + "SELECT count(*) FROM n").Status().Code, Interrupted);
        EXPECT_GT(looks.load(), 3);
    }
    EXPECT_EQ(connection.Query(numbers + "SELECT i FROM n LIMIT 50000").RowCount(), 50000u);
}

TEST(Budget, AValueOrAHeapBeyondItsBudgetIsRefusedAtOnceAndAfterwardsAllowed) {
    constexpr int NoMemory = 7;
    constexpr int TooBig = 18;
    TSQLConnection connection;
    ASSERT_EQ(connection.Open(":memory:"), 0);
    // Twenty large rows take too few steps for the look at the process's growth.
    const std::string rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 20) ";
    {
        // The whole may take 8,388,608 bytes and a single value 1,048,576. So 2,000,000 bytes are
        // too big and 500,000 pass, while twenty values of 900,000 pass one by one but add up to
        // 18,000,000.
        const TSQLBudget budget(connection, 1h, uint64_t{8} << 20, 1 << 20);
        EXPECT_EQ(connection.Query("SELECT length(randomblob(2000000))").Status().Code, TooBig);
        EXPECT_EQ(connection.Query("SELECT length(randomblob(500000))").First().Int(0), 500000);
        // Each value is small; the table in memory is not.
        EXPECT_EQ(connection.Query("CREATE TABLE t AS " + rows + "SELECT randomblob(900000) FROM n").Status().Code,
                  NoMemory);
    }
    EXPECT_EQ(connection.Query("SELECT length(randomblob(2000000))").First().Int(0), 2000000);
    // The same table name works again because the refused CREATE left no table behind.
    EXPECT_TRUE(connection.Query("CREATE TABLE t AS " + rows + "SELECT randomblob(900000) FROM n").Ok());
}

TEST(Budget, TheRowsThatAStatementReturnsCountAgainstItsBytes) {
    constexpr int NoMemory = 7;
    TSQLConnection connection;
    ASSERT_EQ(connection.Open(":memory:"), 0);
    // SQLite frees each row's value at the next step; what the result keeps of them is ours.
    const std::string rows = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < 20) ";
    // hex() doubles the length: each row is 1,000,000 characters, below the value limit of
    // 2,097,152, but twenty rows exceed 8,388,608. With 50,000 bytes the rows add up to 2,000,000
    // and fit.
    const std::string query = rows + "SELECT hex(zeroblob(500000)) FROM n";
    {
        const TSQLBudget budget(connection, 1h, uint64_t{8} << 20, 2 << 20);
        EXPECT_EQ(connection.Query(query).Status().Code, NoMemory);
        EXPECT_EQ(connection.Query(rows + "SELECT hex(zeroblob(50000)) FROM n").RowCount(), 20u);
    }
    EXPECT_EQ(connection.Query(query).RowCount(), 20u);
}

}  // namespace
}  // namespace orvan::SQLite
