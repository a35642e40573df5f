#include "base/service/windows_service.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "base/files/files.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace orvan {
namespace {

constexpr auto StartWaitHint = 10s;
constexpr int ExceptionExitCode = -1;

/// Runs controls one at a time and in their order, on a thread of its own. Its end waits for a control that is running
/// and drops those that wait.
class TControlQueue {
public:
    explicit TControlQueue(std::function<void(TServiceControl)> handle)
        : Thread([this, handle = std::move(handle)](const std::stop_token& stop) {
              platform::SetCurrentThreadName("TServiceControl");
              while (const auto control = Take(stop))
                  handle(*control);
          }) {}

    void Push(TServiceControl control) {
        {
            const std::lock_guard lock(Mutex);
            Controls.push_back(control);
        }
        Changed.notify_one();
    }

private:
    std::optional<TServiceControl> Take(const std::stop_token& stop) {
        std::unique_lock lock(Mutex);
        // A control that waits makes the wait true even once the end is asked for; the end drops it all the same.
        if (!Changed.wait(lock, stop, [this] { return !Controls.empty(); }) || stop.stop_requested())
            return std::nullopt;
        const TServiceControl control = Controls.front();
        Controls.pop_front();
        return control;
    }

    std::mutex Mutex;
    std::condition_variable_any Changed;
    std::deque<TServiceControl> Controls;  // guarded by Mutex
    std::jthread Thread;                   // last, so that it ends first
};

}  // namespace

void TWindowsService::Init(TServiceSettings settings) {
    Settings = std::move(settings);
    if (Settings.ProgramPath.empty())
        Settings.ProgramPath = GetProgramPath();
    if (Settings.ServiceName.empty()) {
        const xstring file = GetFileName(Settings.ProgramPath);
        Settings.ServiceName = file.substr(0, file.rfind('.'));
    }
    if (Settings.DisplayName.empty())
        Settings.DisplayName = Settings.ServiceName;
}

void TWindowsService::SetControlHandler(TServiceControl control, std::function<void()> handler) {
    if (handler)
        Handlers[control] = std::move(handler);
}

uint32_t TWindowsService::Install() {
    if (!platform::TServiceUnit::HasManager())
        return LastError = TServiceError::NoManager;
    const std::string description = Settings.Description.empty() ? "" : ": " + Settings.Description;
    return LastError = GetUnit().Install({.ProgramPath = Settings.ProgramPath,
                                          .Description = Settings.DisplayName + description,
                                          .StartAtBoot = Settings.AutomaticStart,
                                          .RestartDelay = Settings.RestartDelay,
                                          .FinalExitCodes = Settings.FinalExitCodes,
                                          .AfterEnd = Settings.AfterEnd});
}

bool TWindowsService::Uninstall() {
    LastError = GetUnit().Remove();
    return LastError == TServiceError::None;
}

uint32_t TWindowsService::Start() {
    if (!platform::TServiceUnit::HasManager())
        return LastError = TServiceError::AccessDenied;
    const platform::TServiceUnit unit = GetUnit();
    LastError = unit.Start(Settings.StartArguments);
    if (LastError == TServiceError::AlreadyRunning && unit.IsPaused())
        LastError = unit.Continue();
    return LastError;
}

bool TWindowsService::Stop() {
    LastError = GetUnit().Stop();
    return LastError == TServiceError::None;
}

bool TWindowsService::RunDispatcher() {
    if (!platform::RunsAsService())
        return false;

    Dispatching = true;
    {
        // A pause may wait long, for the end of a start-up; a stop must not wait behind it.
        TControlQueue pauses([this](TServiceControl control) {
            AcceptsControls.Wait();
            // Only a pause is continued: a stray signal must not activate what its operator left off.
            if (control == TServiceControl::Pause || GetState() == TServiceState::Paused)
                Dispatch(control);
        });
        const platform::TSignalListener controls([this, &pauses](platform::TControlSignal signal) {
            if (signal == platform::TControlSignal::Pause) {
                pauses.Push(TServiceControl::Pause);
            } else if (signal == platform::TControlSignal::Continue) {
                pauses.Push(TServiceControl::Continue);
            } else {
                AcceptsStop.Wait();
                if (!Dispatch(TServiceControl::Stop))  // One signal stands for both.
                    Dispatch(TServiceControl::Shutdown);
            }
        });
        RunServiceMain();
        AcceptsControls.Set();  // so that a control that still waits can end
    }
    Dispatching = false;
    return true;
}

void TWindowsService::RunServiceMain() {
    SetStatus(TServiceState::StartPending, 0, StartWaitHint);
    try {
        const std::vector<std::string> arguments = platform::TakeStartArguments(Settings.ServiceName);
        while (GetState() == TServiceState::StartPending || GetState() == TServiceState::Running)
            Settings.ServiceMain(arguments);
    } catch (...) {
        SetStatus(TServiceState::Stopped, ExceptionExitCode);
    }
}

bool TWindowsService::Dispatch(TServiceControl control) {
    const auto handler = Handlers.find(control);
    if (handler == Handlers.end())
        return false;
    handler->second();
    return true;
}

bool TWindowsService::MayReport(TServiceState state) const {
    switch (state) {
    case TServiceState::ContinuePending:
        return Handlers.contains(TServiceControl::Continue);
    case TServiceState::PausePending:
    case TServiceState::Paused:
        return Handlers.contains(TServiceControl::Pause);
    default:
        return true;
    }
}

bool TWindowsService::SetStatus(TServiceState state, int exitCode, platform::TTimeout waitHint) {
    if (!Dispatching || !MayReport(state))
        return false;
    const std::lock_guard lock(StatusMutex);
    // A pause or a continue that ends after a stop has begun must not report the service as running again.
    if (State == TServiceState::StopPending && state != TServiceState::Stopped)
        return false;
    State = state;
    if (state != TServiceState::StartPending) {
        AcceptsStop.Set();
        AcceptsControls.Set();
    }
    return platform::ReportServiceState(state, exitCode, waitHint);
}

TServiceState TWindowsService::GetState() const {
    const std::lock_guard lock(StatusMutex);
    return State;
}

}  // namespace orvan
