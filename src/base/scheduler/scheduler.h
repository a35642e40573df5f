#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/thread/xthread.h"
#include "base/time/xtime.h"

namespace orvan {

class TLog;

/// What a new task does about others of its name. Combine with |.
enum class TTaskFlags : uint32_t {
    None = 0,
    ReplaceEarlier = 0x02,  ///< removes those due at or before it
    ReplaceLater = 0x04,    ///< removes those due at or after it
    Replace = 0x06,         ///< removes all that are not running, and logs that
    UnlessPending = 0x08,   ///< is dropped when one waits
    UnlessRunning = 0x10,   ///< is dropped when one runs
    KeepExisting = 0x18,
    Quiet = 0x20,  ///< is not logged
    Fixed = 0x40,  ///< keeps its time of day, not its delay, when the clock changes
};

constexpr TTaskFlags operator|(TTaskFlags left, TTaskFlags right) {
    return static_cast<TTaskFlags>(static_cast<uint32_t>(left) | static_cast<uint32_t>(right));
}

enum class TTaskState { Pending = 0, Running = 1, Done = 2, Threw = 3 };

struct TScheduledTask {
    uint32_t Id = 0;
    std::string Name;
    TTaskState State = TTaskState::Pending;
    xtime Due;
};

/// Runs named one-shot tasks, one at a time and in due order, on its own thread. Thread-safe; its lock is a leaf, and
/// tasks run and are destroyed without it.
class TScheduler {
public:
    using TFunctor = std::function<void()>;

    /// A due time is the end of the wall clock's tick in which its task was added, plus the delay. Two tasks of one
    /// name that are added with the same delay in one tick are one job asked for twice, and only the first stays,
    /// whatever the flags. Linux reads the clock to the nanosecond, so the tick is set here: 1/64 s, which divides
    /// into whole nanoseconds and whole units of xtime.
    static constexpr std::chrono::nanoseconds Tick{15'625'000};

    /// Starts the task thread. The log may be null.
    explicit TScheduler(TLog* log);
    ~TScheduler();

    /// False only for an empty functor; a task that its flags or its twin drop counts as accepted. A task that throws
    /// stays listed. The delay of a task that is not fixed is a platform::LongWait.
    bool AddTask(TFunctor functor, platform::TTimeout delay, std::string name, TTaskFlags flags = TTaskFlags::None);

    /// Removes the tasks of that name that are not running. A closing "*" matches every ending.
    void RemoveTask(std::string_view name);
    /// Removes a task that is done or, with `force`, any that is not running.
    void RemoveTaskById(uint32_t id, bool force);

    bool IsTaskRunning(std::string_view name) const;
    bool IsTaskDueWithin(std::string_view name, platform::TTimeout span) const;
    bool HasPendingTasks() const;
    /// A copy of the list; the pending tasks stand in due order.
    std::vector<TScheduledTask> GetTasks() const;

    /// How long the present task has been running; nothing between tasks. The owner finds a hung task by this.
    std::optional<platform::TTimeout> GetBusyTime() const;
    const XThread& GetTaskThread() const { return Handler; }

    /// Ends the task thread, giving a running task ten seconds. Pending tasks never run.
    void Shutdown();
    bool IsTerminated() const { return !Handler.IsRunning(); }

private:
    class TTaskHandler final : public XThread {
    public:
        explicit TTaskHandler(TScheduler& owner) : XThread("TTaskHandler"), Owner(owner) {}
        ~TTaskHandler() override { Terminate(platform::Infinite); }

    private:
        void Execute() override;
        void OnSignal(int signal, const std::string& text) override;

        TScheduler& Owner;
    };

    struct TTask : TScheduledTask {
        TFunctor Functor;
        /// Empty for a fixed task, which goes by `Due`. All others go by the monotonic clock, so that neither
        /// daylight saving nor a corrected clock changes their delay.
        std::optional<platform::TClock::time_point> Deadline;

        platform::TClock::time_point GetDeadline() const;
    };
    using TTasks = std::list<TTask>;

    /// Runs the next task if it is due. Returns how long the thread may then sleep.
    platform::TTimeout RunNextTask();
    void Log(std::string_view text) const;

    // The caller holds Mutex. What is extracted is destroyed by the caller, after releasing it.
    bool Exists(std::string_view name, TTaskState state) const;
    TTasks Extract(const std::function<bool(const TTask&)>& matches);
    TTasks ExtractByName(std::string_view name);
    TTasks ExtractReplaced(const TTask& task, TTaskFlags flags);

    TLog* const EventLog;
    platform::TEvent WakeEvent{platform::TEvent::TReset::Auto};
    mutable std::mutex Mutex;
    TTasks Tasks;                                           // guarded by Mutex; in the order of their adding
    uint32_t LastId = 0;                                    // guarded by Mutex
    std::optional<platform::TClock::time_point> BusySince;  // guarded by Mutex
    TTaskHandler Handler{*this};                            // last, so that the thread ends before the tasks go
};

}  // namespace orvan
