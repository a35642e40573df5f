#include "core/watchdog.h"

#include <gtest/gtest.h>

#include "support/eventually.h"

namespace orvan {
namespace {

TEST(WatchdogDeathTest, AStopThatHangsEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto hang = [] {
        platform::TEvent stopped;
        TWatchdog watchdog(stopped, 10ms);
        watchdog.Arm();
        stopped.Wait(test::Patience);
    };
    EXPECT_EXIT(hang(), testing::ExitedWithCode(251), "did not stop in time");
}

TEST(Watchdog, AStopThatFinishesEndsOnlyTheWatchdog) {
    platform::TEvent stopped;
    TWatchdog watchdog(stopped, 2 * test::Patience);
    watchdog.Arm();
    watchdog.Arm();
    stopped.Set();
    EXPECT_TRUE(watchdog.GetTerminatedEvent().Wait(test::Patience));
}

}  // namespace
}  // namespace orvan
