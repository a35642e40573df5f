#pragma once

#include <deque>
#include <mutex>
#include <optional>

#include "base/thread/xthread.h"
#include "gui/files/file_search.h"
#include "gui/late_answers.h"

namespace orvan {

struct TSearchJob {
    TLateAnswers::TTicket Ticket = 0;
    TSearchRequest Request;
};

/// The thread that runs the log searches, one at a time and in the order of their arrival. It never takes the GUI lock.
class TBackgroundTask final : public XThread {
public:
    explicit TBackgroundTask(TLateAnswers& answers) : XThread("TBackgroundTask"), Answers(answers) {}
    /// Cancels a running search and waits for its end. The connections that still wait are closed.
    ~TBackgroundTask() override;

    void AddJob(TSearchJob job);

private:
    void Execute() override;
    std::optional<TSearchJob> TakeJob();
    void RunJob(const TSearchJob& job);

    TLateAnswers& Answers;
    platform::TEvent WorkEvent{platform::TEvent::TReset::Auto};
    std::mutex QueueMutex;         // a leaf
    std::deque<TSearchJob> Queue;  // guarded by QueueMutex
};

}  // namespace orvan
