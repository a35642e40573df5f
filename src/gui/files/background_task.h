#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/thread/xthread.h"

namespace orvan {

/// Work for the background task. It runs without the GUI lock.
class TBackgroundJob {
public:
    virtual ~TBackgroundJob() = default;

    /// Once `stopping` says so, the job ends as soon as it can.
    virtual void Run(const std::function<bool()>& stopping) = 0;
    /// The task ends before the job could run.
    virtual void Drop() {}
};

/// A GUI's thread for the work that takes long, such as log searches and imports, one at a time and in the order of
/// their arrival. It never takes the GUI lock.
class TBackgroundTask final : public XThread {
public:
    explicit TBackgroundTask(std::string name = "TBackgroundTask") : XThread(std::move(name)) {}
    /// Asks a running job to stop and waits for its end. The jobs that still wait are dropped.
    ~TBackgroundTask() override;

    void AddJob(std::unique_ptr<TBackgroundJob> job);
    /// No job runs or waits.
    bool IsIdle();

private:
    void Execute() override;
    std::unique_ptr<TBackgroundJob> TakeJob();

    platform::TEvent WorkEvent{platform::TEvent::TReset::Auto};
    std::mutex QueueMutex;                              // a leaf
    std::deque<std::unique_ptr<TBackgroundJob>> Queue;  // guarded by QueueMutex
    bool Running = false;                               // guarded by QueueMutex
};

}  // namespace orvan
