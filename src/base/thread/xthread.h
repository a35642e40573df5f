#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/process_figures.h"
#include "platform/thread.h"

namespace orvan {

enum class TThreadState { Created = 0, Running = 1, Suspended = 2, Ended = 3, Failed = 4 };

/// One row of the thread list.
struct TThreadInfo {
    uint32_t Id = 0;
    uintptr_t Handle = 0;
    uint32_t CreatorId = 0;
    TThreadState State = TThreadState::Created;
    std::string Name;
    int Priority = 0;  ///< 0 is normal, more is more urgent

    // Only in a list with times, and zero where the system does not tell.
    std::chrono::system_clock::time_point Created{};
    std::chrono::system_clock::time_point Exited{};  ///< zero while the thread runs
    platform::TCpuTimes Times;
};

/// The base of every worker thread. An object runs its thread at most once.
///
/// The thread uses the members and overrides of the derived object. So the most derived class must end it in its own
/// destructor, with `Terminate(platform::Infinite)`, and no thread may destroy its own object.
class XThread {
public:
    /// The number that `OnSignal` gets for an uncaught exception.
    static constexpr int AbnormalTermination = 22;

    explicit XThread(std::string name = "XThread") : ThreadName(std::move(name)) {}
    virtual ~XThread();

    /// Starts the thread and waits up to 500 ms until it runs. False when it was started before, cannot be started or
    /// was slower; a slow thread may still come up later, and the destructor still ends it.
    bool Create();

    /// Asks the thread to end (request, `OnTerminate`, `wake`, resume) and waits for its real end. A timeout of zero
    /// only asks. True when the thread has ended or never started; false on a timeout and on the thread itself.
    bool Terminate(platform::TTimeout timeout, platform::TEvent* wake = nullptr);

    bool IsTerminateRequested() const { return TerminateRequested; }
    /// Set with the request, for a body that waits on events.
    platform::TEvent& GetTerminateEvent() { return TerminateEvent; }
    /// Set when the body and all its hooks have returned.
    platform::TEvent& GetTerminatedEvent() { return TerminatedEvent; }

    /// True once `Create` has set the thread off, even when it was too slow to come up in time. An owner that cannot do
    /// without the thread counts such a start as made, since the thread will run.
    bool IsLaunched() const { return ThreadHandle != 0; }
    /// Running or suspended.
    bool IsRunning() const;
    bool IsCurrentThread() const;
    TThreadState GetThreadState() const { return ThreadState; }
    /// The kernel's id; 0 before the start.
    uint32_t GetThreadId() const { return ThreadId; }
    /// For listings only; 0 before the start.
    uintptr_t GetThreadHandle() const { return ThreadHandle; }
    const std::string& GetThreadName() const { return ThreadName; }

    /// All started threads whose objects still exist, except failed ones, by ascending id. The times are read from the
    /// system only when asked for; those of an ended thread are what it had at its end.
    static std::vector<TThreadInfo> GetThreadList(bool withTimes = false);
    /// Orders a list with times by kernel time, respectively user time, the largest first.
    static bool CompareKernelTime(const TThreadInfo& left, const TThreadInfo& right);
    static bool CompareUserTime(const TThreadInfo& left, const TThreadInfo& right);
    /// A running thread parks at its next wait or sleep. The calling thread's own id and unknown ids do nothing.
    static void SuspendById(uint32_t id);
    static void ResumeById(uint32_t id);

protected:
    virtual void Execute() = 0;
    /// Runs on the thread after the body, however that ended.
    virtual void OnExit() {}
    /// Runs on the caller of `Terminate`, after the request was set.
    virtual void OnTerminate() {}
    /// Gets the text of a standard exception that ended the body.
    virtual void OnException(const std::string& /*text*/) {}
    /// Runs last after any exception, with no lock held. Overrides call this one first: it writes to standard error.
    virtual void OnSignal(int signal, const std::string& text);

private:
    void ThreadProc();
    /// Nothing when the body returned; otherwise the text of what it threw, empty for a thing without one.
    std::optional<std::string> RunBody();
    void RecordLastFigures();
    void Resume();
    void RegisterThread();
    void UnregisterThread();

    const std::string ThreadName;
    std::atomic<TThreadState> ThreadState{TThreadState::Created};
    std::atomic<bool> TerminateRequested{false};
    std::atomic<uint32_t> ThreadId{0};
    std::atomic<uintptr_t> ThreadHandle{0};
    std::atomic<uint32_t> CreatorId{0};
    platform::TEvent StartedEvent;
    platform::TEvent TerminateEvent;
    platform::TEvent TerminatedEvent;
    platform::TSuspendSwitch SuspendSwitch;
    std::mutex ThreadMutex;
    std::thread Thread;  // guarded by ThreadMutex
    // Guarded by the registry's lock; set as the thread ends, when the system forgets its figures.
    std::optional<platform::TThreadFigures> LastFigures;
    std::chrono::system_clock::time_point ExitTime;
};

}  // namespace orvan
