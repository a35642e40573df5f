/*
 * Checks both ends of a TWatchdog: a stop that hangs ends the process, and a stop that sets its
 * event ends only the watchdog. The hanging cases run as death tests, since they take the process
 * down.
 */
#include "core/watchdog.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/process.h"
#include "platform/terminal.h"
#include "support/eventually.h"

namespace orvan {
namespace {

const auto NoDeadline = platform::TClock::time_point::max();

void EndOverdue() {
    // This text and code 7 differ from the watchdog's own message and 251, so a test can tell
    // which path ended the process.
    platform::PrintErrorLine("overdue");
    platform::ExitProcess(7);
}

TEST(WatchdogDeathTest, AStopThatHangsEndsTheProcess) {
    // The threadsafe style starts the test program afresh for the child, which suits code that
    // runs threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto hang = [](platform::TClock::time_point deadline, bool engineEnded) {
        platform::TEvent stopped;
        TWatchdog watchdog(stopped, 10ms, EndOverdue);
        if (engineEnded)
            watchdog.OnEngineEnded();
        watchdog.Arm(deadline);
        stopped.Wait(test::Patience);
    };
    // The engine has what the stop's deadline leaves, and a little more, but never beyond the whole limit.
    EXPECT_EXIT(hang(NoDeadline, false), testing::ExitedWithCode(251), "did not stop in time");
    EXPECT_EXIT(hang(platform::TClock::now() - 1h, true), testing::ExitedWithCode(251), "did not stop in time");
    const auto hangLong = [] {
        platform::TEvent stopped;
        // The long limit leaves room for the passed deadline to call EndOverdue first.
        TWatchdog watchdog(stopped, 2 * test::Patience, EndOverdue);
        watchdog.Arm(platform::TClock::now() - 1h);
        stopped.Wait(2 * test::Patience);
    };
    EXPECT_EXIT(hangLong(), testing::ExitedWithCode(7), "overdue");
}

TEST(Watchdog, AStopThatFinishesEndsOnlyTheWatchdog) {
    std::atomic<bool> overdue = false;
    platform::TEvent stopped;
    TWatchdog watchdog(stopped, 2 * test::Patience, [&] { overdue = true; });
    watchdog.Arm(platform::TClock::now() + test::Patience);
    watchdog.Arm(NoDeadline);
    stopped.Set();
    EXPECT_TRUE(watchdog.GetTerminatedEvent().Wait(test::Patience));
    EXPECT_FALSE(overdue);
}

}  // namespace
}  // namespace orvan
