#include "gui/files/background_task.h"

#include "gui/call.h"
#include "net/http/http_outgoing.h"

namespace orvan {

TBackgroundTask::~TBackgroundTask() {
    Terminate(platform::Infinite);
    while (const auto job = TakeJob())
        Answers.Abandon(job->Ticket);
}

void TBackgroundTask::AddJob(TSearchJob job) {
    const std::lock_guard lock(QueueMutex);
    Queue.push_back(std::move(job));
    WorkEvent.Set();
}

void TBackgroundTask::Execute() {
    while (!IsTerminateRequested()) {
        if (const auto job = TakeJob())
            RunJob(*job);
        else
            platform::WaitAny({&GetTerminateEvent(), &WorkEvent});
    }
}

std::optional<TSearchJob> TBackgroundTask::TakeJob() {
    const std::lock_guard lock(QueueMutex);
    if (Queue.empty())
        return std::nullopt;
    TSearchJob job = std::move(Queue.front());
    Queue.pop_front();
    return job;
}

void TBackgroundTask::RunJob(const TSearchJob& job) {
    THttpOutgoingResponse response(MakeResult(TGUIResult::InternalError));
    RunGuarded(GetThreadName(), [&] {
        response = THttpOutgoingResponse(SearchFiles(job.Request, [this] { return IsTerminateRequested(); }));
    });
    if (IsTerminateRequested())
        Answers.Abandon(job.Ticket);
    else
        Answers.Answer(job.Ticket, response);
}

}  // namespace orvan
