/*
 * Checks waits on one, any and all of several events, and the recursive lock, with real threads.
 * The threads are declared after the events they use, so they are joined before those are
 * destroyed.
 */
#include "platform/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/lock.h"
#include "support/eventually.h"

namespace orvan::platform {
namespace {

using test::Patience;

TEST(Event, TheLowestSetEventWinsAndOnlyTheWinnerIsReset) {
    TEvent unset, first(TEvent::TReset::Auto, true), second(TEvent::TReset::Auto, true), manual;
    manual.Set();
    // Each wait takes the lowest set index and resets only that event: first, then second, then
    // manual, which stays set because it is not an auto-reset event.
    EXPECT_EQ(WaitAny({&unset, &first, &second, &manual}), 1u);
    EXPECT_EQ(WaitAny({&unset, &first, &second, &manual}), 2u);
    EXPECT_EQ(WaitAny({&unset, &first, &second, &manual}), 3u);
    EXPECT_TRUE(manual.IsSet());
    EXPECT_EQ(WaitAny({&unset, &first, &second}, 5ms), std::nullopt);
}

TEST(Event, APulseReleasesAWaitingThread) {
    TEvent event;
    std::atomic<bool> released = false;
    std::jthread waiter([&] { released = event.Wait(Patience); });
    // A pulse that comes before the thread waits is lost, so it is repeated until one is caught.
    EXPECT_TRUE(test::Eventually([&] {
        event.Set();
        event.Reset();
        return released.load();
    }));
}

TEST(Event, NoAutoResetSignalIsLostToATimeout) {
    constexpr int Rounds = 2000;
    TEvent ping(TEvent::TReset::Auto), pong(TEvent::TReset::Auto);
    std::jthread partner([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            // The short waits often end just as ping is set. A signal swallowed by a timeout would
            // leave the round without its pong.
            if (ping.Wait(0ms) || ping.Wait(1ms))
                pong.Set();
        }
    });
    for (int round = 0; round < Rounds; ++round) {
        ping.Set();
        ASSERT_TRUE(pong.Wait(Patience)) << round;
    }
}

TEST(Event, WaitAllNeedsEveryEvent) {
    TEvent first, second;
    first.Set();
    EXPECT_FALSE(WaitAll({&first, &second}, 5ms));
    std::jthread setter([&] { second.Set(); });
    EXPECT_TRUE(WaitAll({&first, &second}, Patience));
}

TEST(RecursiveLock, OnlyItsHolderGetsItAgain) {
    TRecursiveLock lock;
    std::lock_guard held(lock);
    EXPECT_TRUE(std::unique_lock(lock, std::try_to_lock).owns_lock());
    // This needs another thread, since the holder itself would get the lock.
    std::jthread([&] { EXPECT_FALSE(lock.try_lock_for(5ms)); }).join();
}

}  // namespace
}  // namespace orvan::platform
