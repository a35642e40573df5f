#include "base/scheduler/scheduler.h"

#include <algorithm>
#include <bit>

#include "base/exception.h"
#include "base/log/log.h"
#include "base/text/xstream.h"

namespace orvan {
namespace {

using platform::TClock;
using platform::TTimeout;

constexpr uint32_t HighestId = 0x7FFFFFFE;
// Keeps every deadline within the range of the monotonic clock.
constexpr TTimeout LongestDelay = std::chrono::years(100);
// A fixed task must notice that the time of day was set.
constexpr TTimeout LongestSleep = 60s;

bool Has(TTaskFlags flags, TTaskFlags wanted) {
    return (flags | wanted) == flags;
}

constexpr int64_t UnitsPerTick = xtime::UnitsPerSecond * TScheduler::Tick.count() / std::nano::den;
static_assert(std::has_single_bit(static_cast<uint64_t>(UnitsPerTick)) &&
              UnitsPerTick * std::nano::den == xtime::UnitsPerSecond * TScheduler::Tick.count());

xtime After(int64_t raw, TTimeout delay) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay);
    const int64_t rest = (delay - seconds).count() * xtime::UnitsPerSecond / 1000;
    return xtime(raw + rest).AddSeconds(seconds.count());
}

xtime FromNow(TTimeout delay) {
    return After(xtime::Now().Raw(), delay);
}

/// From the end of the present tick, so that a fixed task never runs early.
xtime DueAfter(TTimeout delay) {
    const int64_t now = xtime::Now().Raw();
    return After(now + (-now & (UnitsPerTick - 1)), delay);
}

/// What the clock will read when a task that goes by the monotonic clock runs: across a change of daylight-saving time
/// that is not the time of day that the present offset gives.
xtime LocalTimeAfter(TTimeout delay) {
    return xtime::LocalAt(std::chrono::system_clock::now() + delay);
}

}  // namespace

TClock::time_point TScheduler::TTask::GetDeadline() const {
    if (Deadline)
        return *Deadline;
    // Elapsed time is cut toward zero; one more millisecond keeps the task from running early.
    return TClock::now() + std::min(1ms - TTimeout(Due.ElapsedMilliseconds()), LongestDelay);
}

void TScheduler::TTaskHandler::Execute() {
    while (!IsTerminateRequested())
        platform::WaitAny({&GetTerminateEvent(), &Owner.WakeEvent}, Owner.RunNextTask());
}

void TScheduler::TTaskHandler::OnSignal(int signal, const std::string& text) {
    XThread::OnSignal(signal, text);
    if (Owner.EventLog)
        Owner.EventLog->Log(text, TLevel::Error);
    // To the owner a dead thread looks like a task that never returns.
    std::lock_guard lock(Owner.Mutex);
    Owner.BusySince = TClock::now();
}

TScheduler::TScheduler(TLog* log) : EventLog(log) {
    MY_ASSERT(Handler.Create() || Handler.IsLaunched());
}

TScheduler::~TScheduler() = default;

bool TScheduler::AddTask(TFunctor functor, TTimeout delay, std::string name, TTaskFlags flags) {
    if (!functor)
        return false;

    TTask task;
    task.Name = std::move(name);
    task.Functor = std::move(functor);
    delay = std::clamp(delay, 0ms, LongestDelay);
    if (!Has(flags, TTaskFlags::Fixed)) {
        delay = platform::LongWait(delay);
        task.Deadline = TClock::now() + delay;
    }
    task.Due = DueAfter(delay);
    const xtime shownDue = task.Deadline ? LocalTimeAfter(delay) : task.Due;

    TTasks replaced;
    std::lock_guard lock(Mutex);
    const bool twin = std::ranges::any_of(Tasks, [&](const TTask& other) {
        return other.State == TTaskState::Pending && other.Due == task.Due && other.Name == task.Name;
    });
    if (twin || (Has(flags, TTaskFlags::UnlessPending) && Exists(task.Name, TTaskState::Pending)) ||
        (Has(flags, TTaskFlags::UnlessRunning) && Exists(task.Name, TTaskState::Running)))
        return true;

    replaced = ExtractReplaced(task, flags);
    task.Id = LastId = LastId % HighestId + 1;
    if (!Has(flags, TTaskFlags::Quiet))
        Log(Concat("task: ", task.Id, " to process at ", shownDue.Format("%Y.%m.%d %H:%M:%S "), task.Name));
    Tasks.push_back(std::move(task));
    WakeEvent.Set();
    return true;
}

void TScheduler::RemoveTask(std::string_view name) {
    TTasks removed;
    std::lock_guard lock(Mutex);
    removed = ExtractByName(name);
}

void TScheduler::RemoveTaskById(uint32_t id, bool force) {
    TTasks removed;
    std::lock_guard lock(Mutex);
    removed = Extract([&](const TTask& task) { return task.Id == id && (force || task.State == TTaskState::Done); });
}

bool TScheduler::IsTaskRunning(std::string_view name) const {
    std::lock_guard lock(Mutex);
    return Exists(name, TTaskState::Running);
}

bool TScheduler::IsTaskDueWithin(std::string_view name, TTimeout span) const {
    std::lock_guard lock(Mutex);
    return std::ranges::any_of(Tasks, [&](const TTask& task) {
        return task.State == TTaskState::Pending && task.Name == name &&
               task.GetDeadline() <= TClock::now() + (task.Deadline ? platform::LongWait(span) : span);
    });
}

bool TScheduler::HasPendingTasks() const {
    std::lock_guard lock(Mutex);
    return std::ranges::find(Tasks, TTaskState::Pending, &TTask::State) != Tasks.end();
}

std::vector<TScheduledTask> TScheduler::GetTasks() const {
    std::vector<TScheduledTask> list;
    std::lock_guard lock(Mutex);
    for (const TTask& task : Tasks) {
        list.push_back(task);
        if (task.State == TTaskState::Pending && task.Deadline)
            list.back().Due = FromNow(platform::TimeUntil(*task.Deadline));
    }
    std::ranges::stable_sort(list, {}, &TScheduledTask::Due);
    return list;
}

std::optional<TTimeout> TScheduler::GetBusyTime() const {
    std::lock_guard lock(Mutex);
    if (!BusySince)
        return std::nullopt;
    return std::chrono::floor<TTimeout>(TClock::now() - *BusySince);
}

void TScheduler::Shutdown() {
    if (Handler.Terminate(1s))
        return;
    Log("shutdown scheduler ... wait for pending operations ...");
    Handler.Terminate(9s);
}

TTimeout TScheduler::RunNextTask() {
    std::unique_lock lock(Mutex);
    TTask* next = nullptr;
    auto earliest = TClock::time_point::max();
    for (TTask& task : Tasks) {
        if (task.State != TTaskState::Pending)
            continue;
        if (const auto deadline = task.GetDeadline(); deadline < earliest) {
            earliest = deadline;
            next = &task;
        }
    }
    if (!next)
        return platform::Infinite;
    if (const TTimeout wait = platform::TimeUntil(earliest); wait > 0ms)
        return std::min(wait, LongestSleep);

    // Nobody removes a running task, so `next` stays valid without the lock.
    next->State = TTaskState::Running;
    BusySince = TClock::now();
    const uint32_t id = next->Id;
    lock.unlock();

    auto outcome = TTaskState::Done;
    try {
        std::exchange(next->Functor, nullptr)();
    } catch (...) {
        outcome = TTaskState::Threw;
    }

    lock.lock();
    next->State = outcome;
    BusySince.reset();
    lock.unlock();
    RemoveTaskById(id, false);
    return 0ms;
}

void TScheduler::Log(std::string_view text) const {
    if (EventLog)
        EventLog->Log(text, TLevel::Routine);
}

bool TScheduler::Exists(std::string_view name, TTaskState state) const {
    return std::ranges::any_of(Tasks, [&](const TTask& task) { return task.State == state && task.Name == name; });
}

TScheduler::TTasks TScheduler::Extract(const std::function<bool(const TTask&)>& matches) {
    TTasks extracted;
    for (auto next = Tasks.begin(); next != Tasks.end();) {
        const auto task = next++;
        if (task->State != TTaskState::Running && matches(*task))
            extracted.splice(extracted.end(), Tasks, task);
    }
    return extracted;
}

TScheduler::TTasks TScheduler::ExtractByName(std::string_view name) {
    TTasks extracted = Extract([name](const TTask& task) {
        return name.ends_with('*') ? task.Name.starts_with(name.substr(0, name.size() - 1)) : task.Name == name;
    });
    for (const TTask& task : extracted)
        Log(Concat("task: ", task.Id, " deleted"));
    return extracted;
}

TScheduler::TTasks TScheduler::ExtractReplaced(const TTask& task, TTaskFlags flags) {
    if (Has(flags, TTaskFlags::Replace))
        return ExtractByName(task.Name);
    const auto deadline = task.GetDeadline();
    return Extract([&](const TTask& other) {
        return other.Name == task.Name &&
               ((Has(flags, TTaskFlags::ReplaceEarlier) && other.GetDeadline() <= deadline) ||
                (Has(flags, TTaskFlags::ReplaceLater) && other.GetDeadline() >= deadline));
    });
}

}  // namespace orvan
