/*
 * Checks the life of a background task with two jobs that would run until told to stop. The first
 * occupies the task while the second waits, and destroying the task must stop the one and drop the
 * other.
 */
#include "gui/files/background_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace orvan {
namespace {

using namespace std::chrono_literals;

struct TProbe {
    platform::TEvent Started;
    std::atomic<bool> Stopped = false;
    std::atomic<bool> Dropped = false;
};

/// Runs until the task asks it to stop.
class TProbeJob final : public TBackgroundJob {
public:
    explicit TProbeJob(TProbe& probe) : Probe(probe) {}

    void Run(const std::function<bool()>& stopping) override {
        Probe.Started.Set();
        while (!stopping())
            std::this_thread::sleep_for(1ms);
        Probe.Stopped = true;
    }

    void Drop() override { Probe.Dropped = true; }

private:
    // The task owns the job, so what the test reads after the task has gone lives outside it.
    TProbe& Probe;
};

TEST(BackgroundTask, ARunningJobKeepsItBusyAndItsEndWaitsForThatJobAndDropsTheRest) {
    std::optional<TBackgroundTask> task(std::in_place);
    ASSERT_TRUE(task->Create());
    EXPECT_TRUE(task->IsIdle());

    TProbe running, waiting;
    task->AddJob(std::make_unique<TProbeJob>(running));
    task->AddJob(std::make_unique<TProbeJob>(waiting));
    // Without this wait the task could be destroyed before the first job runs, and that job might
    // be dropped too.
    ASSERT_TRUE(running.Started.Wait());
    EXPECT_FALSE(task->IsIdle());

    task.reset();
    EXPECT_TRUE(running.Stopped);
    EXPECT_FALSE(running.Dropped);
    EXPECT_TRUE(waiting.Dropped);
    EXPECT_FALSE(waiting.Started.IsSet());
}

}  // namespace
}  // namespace orvan
