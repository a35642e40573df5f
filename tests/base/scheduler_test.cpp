#include "base/scheduler/scheduler.h"

#include <gmock/gmock.h>

#include "base/log/log.h"
#include "base/text/xstream.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace orvan {
namespace {

using test::Eventually;
using testing::ElementsAre;

void Nothing() {}

std::string Ids(const TScheduler& scheduler) {
    xstream ids;
    for (const TScheduledTask& task : scheduler.GetTasks())
        ids << task.Id;
    return ids.str();
}

TEST(Scheduler, TasksRunInDueOrderAndNeverEarly) {
    std::vector<std::string> order;
    platform::TEvent release, finished;
    TScheduler scheduler(nullptr);
    const auto start = platform::TClock::now();
    const auto add = [&](const char* name, platform::TTimeout delay, TTaskFlags flags) {
        const auto task = [&, name, delay] {
            EXPECT_GE(platform::TClock::now() - start, delay - 1ms) << name;
            order.push_back(name);
        };
        scheduler.AddTask(task, delay, name, flags);
    };
    scheduler.AddTask([&] { release.Wait(); }, 0s, "_hold");
    add("past", -5s, TTaskFlags::None);
    add("fixed", 1500ms, TTaskFlags::Fixed);
    add("second", 700ms, TTaskFlags::None);
    scheduler.AddTask([] { throw 1; }, 0s, "_throws");
    scheduler.AddTask([&] { finished.Set(); }, 1600ms, "_last");
    release.Set();

    ASSERT_TRUE(finished.Wait(test::Patience));
    scheduler.Shutdown();
    EXPECT_THAT(order, ElementsAre("past", "second", "fixed"));
    EXPECT_THAT(scheduler.GetTasks(), ElementsAre(testing::Field(&TScheduledTask::State, TTaskState::Threw)));
    EXPECT_TRUE(scheduler.IsTerminated());
}

TEST(Scheduler, FlagsDecideBetweenTasksOfOneName) {
    const std::pair<TTaskFlags, const char*> cases[] = {
        {TTaskFlags::None, "1423"},          {TTaskFlags::UnlessPending, "123"}, {TTaskFlags::UnlessRunning, "1423"},
        {TTaskFlags::ReplaceEarlier, "423"}, {TTaskFlags::ReplaceLater, "143"},  {TTaskFlags::Replace, "43"},
    };
    for (const auto& [flags, ids] : cases) {
        TScheduler scheduler(nullptr);
        scheduler.AddTask(Nothing, 1h, "_x");
        scheduler.AddTask(Nothing, 3h, "_x");
        scheduler.AddTask(Nothing, 4h, "_other");
        EXPECT_TRUE(scheduler.AddTask(Nothing, 2h, "_x", flags));
        EXPECT_EQ(Ids(scheduler), ids) << static_cast<int>(flags);
    }
}

TEST(Scheduler, ATaskAddedTwiceInOneTickIsOneJob) {
    const auto tick = [] {
        constexpr int64_t units = xtime::UnitsPerSecond * TScheduler::Tick.count() / std::nano::den;
        return (xtime::Now().Raw() + units - 1) / units;
    };
    const auto named = [](const TScheduler& scheduler, const char* name) {
        return std::ranges::count(scheduler.GetTasks(), name, &TScheduledTask::Name);
    };
    TScheduler scheduler(nullptr);
    // The clock may pass into the next tick between the two; then they are two jobs, and the test tries again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int64_t first = tick();
        scheduler.AddTask(Nothing, 1h, "_x");
        scheduler.AddTask(Nothing, 1h, "_x");
        scheduler.AddTask(Nothing, 1h, "_y");
        if (tick() == first) {
            EXPECT_EQ(named(scheduler, "_x"), 1);
            EXPECT_EQ(named(scheduler, "_y"), 1);
            return;
        }
        scheduler.RemoveTask("_*");
    }
    FAIL() << "no attempt stayed within one tick";
}

TEST(Scheduler, TheLogShowsAddedTasksAndThoseRemovedByName) {
    const test::TTempDir directory;
    TLog log(100);
    log.StartWriter(true);
    log.SetLogFileName(directory.Path("main.log"));
    TScheduler scheduler(&log);
    scheduler.AddTask(Nothing, 1h, "_x", TTaskFlags::Quiet);
    scheduler.AddTask(Nothing, 2h, "_x", TTaskFlags::Quiet | TTaskFlags::ReplaceEarlier);
    scheduler.AddTask(Nothing, 3h, "_x", TTaskFlags::Replace);
    log.StopWriter();

    EXPECT_THAT(xstring(directory.Read("main.log")).Split("\r\n"),
                ElementsAre(testing::EndsWith(" task: 2 deleted"),
                            testing::MatchesRegex("\\[7\\] .* task: 3 to process at [0-9.]{10} [0-9:]{8} _x")));
}

TEST(Scheduler, ARunningTaskIsNeverRemovedAndOutlastsTheDestructorsStart) {
    platform::TEvent release;
    bool finished = false;
    {
        TScheduler scheduler(nullptr);
        const auto text = std::make_shared<std::string>(100, 'x');
        scheduler.AddTask([&, text] { finished = release.Wait() && text->size() == 100; }, 0s, "_nvia_connect");
        ASSERT_TRUE(Eventually([&] { return scheduler.IsTaskRunning("_nvia_connect"); }));
        EXPECT_TRUE(scheduler.GetBusyTime());

        scheduler.AddTask(Nothing, 1h, "_nvia_connect", TTaskFlags::UnlessRunning);
        scheduler.AddTask(Nothing, 1h, "_nvia_device");
        scheduler.AddTask(Nothing, 1h, "_kiv_login");
        scheduler.RemoveTask("_nvia_*");
        scheduler.RemoveTaskById(1, true);
        scheduler.RemoveTaskById(3, false);
        EXPECT_EQ(Ids(scheduler), "13");
        EXPECT_TRUE(scheduler.IsTaskDueWithin("_kiv_login", 1h));
        EXPECT_FALSE(scheduler.IsTaskDueWithin("_kiv_login", 10min));
        release.Set();
    }
    EXPECT_TRUE(finished);
}

}  // namespace
}  // namespace orvan
