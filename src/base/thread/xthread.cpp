/*
 * Runs a derived object's body on its own std::thread and keeps a process-wide registry of started
 * threads for listing, suspending and resuming by id. Create starts ThreadProc, which registers
 * the thread, sets StartedEvent, runs the body and hooks and sets TerminatedEvent last; Terminate
 * requests the end, waits for that event and joins. ThreadMutex guards the std::thread; the
 * registry's lock guards the map, the last figures and the step between running and suspended. The
 * two locks are not held together, and hooks are called under neither.
 */
#include "base/thread/xthread.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <system_error>

#include "platform/terminal.h"

namespace orvan {
namespace {

struct TRegistry {
    std::mutex Mutex;
    // A thread that ended normally stays here until its object goes or its id is reused; a failed
    // one leaves at once.
    std::map<uint32_t, XThread*> Threads;  // guarded by Mutex
};

constexpr auto StartLimit = 500ms;

constinit thread_local const XThread* CurrentThread = nullptr;

TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

std::string Printed(const char* format, uintptr_t number) {
    char text[96];
    std::snprintf(text, sizeof text, format, number);
    return text;
}

}  // namespace

// The derived part is gone by now, so Terminate called from here reaches this class's own
// OnTerminate, not an override.
XThread::~XThread() {
    if (!Terminate(2s)) {
        platform::PrintLine(Printed("XThread still active, dont terminated ...0x%" PRIxPTR ":", ThreadHandle) +
                            GetThreadName() + " current State: " + std::to_string(static_cast<int>(GetThreadState())));
    }
    // Waiting longer is the lesser evil: the thread would go on in freed memory.
    if (Thread.joinable())
        Thread.join();
    UnregisterThread();
}

bool XThread::Create() {
    {
        // Released before the wait below, so that a slow start does not hold up a Terminate on
        // another thread.
        std::lock_guard lock(ThreadMutex);
        if (ThreadHandle != 0)
            return false;
        CreatorId = platform::CurrentThreadId();
        try {
            Thread = std::thread(&XThread::ThreadProc, this);
        } catch (const std::system_error&) {
            return false;
        }
        // Keeps its value after the join, so a second Create is refused. After a failed start it
        // is still 0, and Create may be tried again.
        ThreadHandle = Thread.native_handle();
    }
    return StartedEvent.Wait(StartLimit);
}

bool XThread::Terminate(platform::TTimeout timeout, platform::TEvent* wake) {
    // The lock covers this test only. Several callers may pass it and wait together; the second
    // test of joinable lets just one of them join.
    if (std::lock_guard lock(ThreadMutex); !Thread.joinable())
        return true;

    if (!TerminatedEvent.IsSet()) {
        // The flag comes before the events, so a body woken by them finds the request already
        // made.
        TerminateRequested = true;
        TerminateEvent.Set();
        OnTerminate();
        if (wake)
            wake->Set();
        {
            // SuspendById tests the flag under this same lock: it either parked the thread
            // earlier, which Resume undoes, or it sees the request and leaves the thread alone.
            std::lock_guard lock(Registry().Mutex);
            Resume();
        }
        if (IsCurrentThread() || !TerminatedEvent.Wait(timeout))
            return false;
    }

    std::lock_guard lock(ThreadMutex);
    if (Thread.joinable())
        Thread.join();
    return true;
}

bool XThread::IsRunning() const {
    // Read once: with two reads, a switch from Suspended to Running in between could fail both
    // comparisons.
    const TThreadState state = ThreadState;
    return state == TThreadState::Running || state == TThreadState::Suspended;
}

bool XThread::IsCurrentThread() const {
    return CurrentThread == this;
}

std::vector<TThreadInfo> XThread::GetThreadList(bool withTimes) {
    struct TEntry {
        TThreadInfo Info;
        std::optional<platform::TThreadFigures> LastFigures;
        std::chrono::system_clock::time_point ExitTime;
    };
    std::vector<TEntry> entries;
    {
        std::lock_guard lock(Registry().Mutex);
        for (const auto& [id, thread] : Registry().Threads) {
            entries.push_back({{id, thread->ThreadHandle, thread->CreatorId, thread->ThreadState, thread->ThreadName},
                               thread->LastFigures,
                               thread->ExitTime});
        }
    }
    // The system is asked without the lock, which every start and end of a thread takes. An ended thread's id may
    // belong to another thread by now.
    std::vector<TThreadInfo> list;
    for (auto& [info, lastFigures, exitTime] : entries) {
        // RecordLastFigures sets the exit time even when the system gave no figures, so it alone
        // tells an ended thread.
        const bool ended = exitTime != std::chrono::system_clock::time_point();
        const auto figures = ended ? lastFigures : platform::ReadThreadFigures(info.Id);
        if (figures)
            info.Priority = figures->Priority;
        if (figures && withTimes) {
            info.Created = figures->Creation;
            info.Times = figures->Times;
        }
        if (withTimes)
            info.Exited = exitTime;
        list.push_back(std::move(info));
    }
    return list;
}

bool XThread::CompareKernelTime(const TThreadInfo& left, const TThreadInfo& right) {
    return left.Times.Kernel > right.Times.Kernel;
}

bool XThread::CompareUserTime(const TThreadInfo& left, const TThreadInfo& right) {
    return left.Times.User > right.Times.User;
}

void XThread::SuspendById(uint32_t id) {
    // Held to the end, which keeps the object alive: its destructor needs this lock to unregister.
    std::lock_guard lock(Registry().Mutex);
    const auto found = Registry().Threads.find(id);
    if (found == Registry().Threads.end())
        return;
    XThread& thread = *found->second;
    if (thread.IsCurrentThread() || thread.TerminateRequested)
        return;
    auto running = TThreadState::Running;
    // Ended threads may still be registered, so only Running is replaced; a final state is never
    // overwritten.
    if (thread.ThreadState.compare_exchange_strong(running, TThreadState::Suspended))
        thread.SuspendSwitch.Suspend();
}

void XThread::ResumeById(uint32_t id) {
    std::lock_guard lock(Registry().Mutex);
    if (const auto found = Registry().Threads.find(id); found != Registry().Threads.end())
        found->second->Resume();
}

void XThread::OnSignal(int /*signal*/, const std::string& text) {
    platform::PrintErrorLine(text + " " + GetThreadName());
}

void XThread::ThreadProc() {
    CurrentThread = this;
    ThreadId = platform::CurrentThreadId();
    platform::SetCurrentThreadName(GetThreadName());
    platform::ReportFaults();
    SuspendSwitch.Attach();
    // Set before registering: once SuspendById can find the thread, a late store here would wipe
    // out its Suspended.
    ThreadState = TThreadState::Running;
    RegisterThread();
    StartedEvent.Set();

    const auto failure = RunBody();
    OnExit();
    RecordLastFigures();
    ThreadState = failure ? TThreadState::Failed : TThreadState::Ended;
    if (failure) {
        // The text goes along, so that whoever reports the end can say what ended it.
        std::string text = Printed("thread 0x%" PRIXPTR " detected 'abnormal termination'", ThreadId);
        if (!failure->empty())
            text += " (" + *failure + ")";
        OnSignal(AbnormalTermination, text);
        UnregisterThread();
    }
    // Comes last because Terminate takes it as the end of all hooks and then joins with
    // ThreadMutex held.
    TerminatedEvent.Set();
}

std::optional<std::string> XThread::RunBody() {
    try {
        // Only this call is covered. An exception that escapes OnException, OnExit or OnSignal
        // leaves the thread function and ends the process through std::terminate.
        Execute();
        return std::nullopt;
    } catch (const std::exception& failure) {
        OnException(failure.what());
        return failure.what();
    } catch (...) {
        return std::string();
    }
}

void XThread::RecordLastFigures() {
    auto figures = platform::ReadThreadFigures(ThreadId);
    std::lock_guard lock(Registry().Mutex);
    LastFigures = std::move(figures);
    ExitTime = std::chrono::system_clock::now();
}

// The caller holds the registry's lock, which keeps the state and the switch in step.
void XThread::Resume() {
    auto suspended = TThreadState::Suspended;
    // Changes nothing on a thread that is running or has ended, so a needless resume is harmless
    // to the state.
    ThreadState.compare_exchange_strong(suspended, TThreadState::Running);
    SuspendSwitch.Resume();
}

void XThread::RegisterThread() {
    std::lock_guard lock(Registry().Mutex);
    // The kernel reuses ids, so the entry of an ended thread may still stand here.
    Registry().Threads.insert_or_assign(ThreadId, this);
}

void XThread::UnregisterThread() {
    std::lock_guard lock(Registry().Mutex);
    const auto found = Registry().Threads.find(ThreadId);
    // If a newer thread took over the id, say 4711, the entry points to that object and must stay
    // when the older one is destroyed.
    if (found != Registry().Threads.end() && found->second == this)
        Registry().Threads.erase(found);
}

}  // namespace orvan
