/*
 * Covers the wake-up calls stored for a client and a room, from writing through marking as
 * performed to reading back, and checks that the cost of a write does not grow with the table.
 */
#include <gtest/gtest.h>

#include "db/sql_wakeup_calls.h"
#include "support/read_value.h"
#include "support/test_database.h"

namespace orvan {
namespace {

TEST(WakeupCalls, AWriteChangesOnlyTheRoomsEarliestCall) {
    test::TTestDatabase database;
    TSQLWakeupCalls calls(database);
    const xtime seven("2026.03.04 07:00", "YYYY.MM.DD hh:mm");
    const xtime later = xtime(seven).AddSeconds(3600);
    EXPECT_FALSE(test::Ok(calls.GetWakeupCall(1, "O'1")));

    EXPECT_TRUE(calls.WriteWakeupCall(1, "O'1", {.WakeUpTime = seven}));
    database.InsertRow("WakeupCalls", {1, "O'1", 9, later.Raw(), false, "later"});
    EXPECT_TRUE(calls.SetWakeupPerformed(1, "O'1"));
    EXPECT_TRUE(test::Ok(calls.GetWakeupCall(1, "O'1")).value().Performed);

    // The room has a call already, so this write replaces its earliest one instead of adding a
    // third row: the number becomes 5 and Performed goes back to 0, so the new call is not taken
    // for done.
    EXPECT_TRUE(calls.WriteWakeupCall(1, "O'1", {.WakeNumber = 5, .WakeUpTime = seven}));
    EXPECT_EQ(test::Ok(calls.GetWakeupCall(1, "O'1")).value().Wakeup.WakeUpTime, seven);
    EXPECT_EQ(database.Rows("SELECT WakeNumber,Performed,Description FROM WakeupCalls"),
              "5|0|2026.03.04 07:00\n9|1|later");
}

TEST(WakeupCalls, AWriteCostsTheSameInALargeHotel) {
    test::TTestDatabase database;
    TSQLWakeupCalls calls(database);
    const auto write = [&] {
        calls.WriteWakeupCall(1, "101", {.WakeUpTime = xtime("2026.03.04 07:00", "YYYY.MM.DD hh:mm")});
        calls.SetWakeupPerformed(1, "101");
    };
    const int small = database.Cost(write);
    // The added rooms have numbers from 1000 upwards, so none of them is room 101.
    database.Run(test::WithNumbers(20'000) + "INSERT INTO WakeupCalls SELECT 1,N+1000,0,0,0,'' FROM Numbers");
    EXPECT_LT(database.Cost(write), 2 * small);
}

}  // namespace
}  // namespace orvan
