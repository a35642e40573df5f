#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/event.h"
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

    /// Starts the thread and returns once it has its id. False when it was started before or cannot be started.
    bool Create();

    /// Asks the thread to end (request, `OnTerminate`, `wake`, resume) and waits for its real end. A timeout of zero
    /// only asks. True when the thread has ended or never started; false on a timeout and on the thread itself.
    bool Terminate(platform::TTimeout timeout, platform::TEvent* wake = nullptr);

    bool IsTerminateRequested() const { return TerminateRequested; }
    /// Set with the request, for a body that waits on events.
    platform::TEvent& GetTerminateEvent() { return TerminateEvent; }
    /// Set when the body and all its hooks have returned.
    platform::TEvent& GetTerminatedEvent() { return TerminatedEvent; }

    /// Running or suspended.
    bool IsRunning() const;
    bool IsCurrentThread() const;
    TThreadState GetThreadState() const { return ThreadState; }
    /// The kernel's id; 0 before the start.
    uint32_t GetThreadId() const { return ThreadId; }
    /// For listings only; 0 before the start.
    uintptr_t GetThreadHandle() const { return ThreadHandle; }
    const std::string& GetThreadName() const { return ThreadName; }

    /// All started threads whose objects still exist, except failed ones, by ascending id.
    static std::vector<TThreadInfo> GetThreadList();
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
    bool RunBody();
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
};

}  // namespace orvan
