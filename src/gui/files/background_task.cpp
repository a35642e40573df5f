#include "gui/files/background_task.h"

#include "gui/call.h"

namespace orvan {

TBackgroundTask::~TBackgroundTask() {
    Terminate(platform::Infinite);
    while (const auto job = TakeJob())
        job->Drop();
}

void TBackgroundTask::AddJob(std::unique_ptr<TBackgroundJob> job) {
    const std::lock_guard lock(QueueMutex);
    Queue.push_back(std::move(job));
    WorkEvent.Set();
}

bool TBackgroundTask::IsIdle() {
    const std::lock_guard lock(QueueMutex);
    return Queue.empty() && !Running;
}

void TBackgroundTask::Execute() {
    const auto stopping = [this] { return IsTerminateRequested(); };
    while (!IsTerminateRequested()) {
        if (const auto job = TakeJob()) {
            RunGuarded(GetThreadName(), [&] { job->Run(stopping); });
            const std::lock_guard lock(QueueMutex);
            Running = false;
        } else {
            platform::WaitAny({&GetTerminateEvent(), &WorkEvent});
        }
    }
}

std::unique_ptr<TBackgroundJob> TBackgroundTask::TakeJob() {
    const std::lock_guard lock(QueueMutex);
    if (Queue.empty())
        return nullptr;
    auto job = std::move(Queue.front());
    Queue.pop_front();
    Running = true;
    return job;
}

}  // namespace orvan
