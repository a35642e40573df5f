#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/service_manager.h"

namespace orvan {

using platform::TServiceError;
using platform::TServiceState;

enum class TServiceControl { Stop = 1, Pause = 2, Continue = 3, Shutdown = 5 };

struct TServiceSettings {
    std::string ProgramPath;  ///< Empty: the running program.
    std::string ServiceName;  ///< Empty: the program's file name without its extension.
    std::string DisplayName;  ///< Empty: the service name.
    std::string Description;
    std::string StartArguments;  ///< The one argument of a start by `Start`.
    bool AutomaticStart = true;
    std::chrono::seconds RestartDelay = 15s;
    std::vector<int> FinalExitCodes;    ///< Ends with these codes are not followed by a restart.
    std::vector<std::string> AfterEnd;  ///< A command that the service manager runs after every end.

    /// Gets the service's name and the start's arguments. It reports Running, does the work, and then reports Stopped
    /// or ends the process; otherwise it is called again.
    std::function<void(const std::vector<std::string>&)> ServiceMain;
};

/// A program that is its own service: it installs, starts, stops and removes itself, and runs under the service
/// manager. Call `Init` and register the handlers first; after that `SetStatus` and `GetState` are thread-safe.
class TWindowsService {
public:
    void Init(TServiceSettings settings);
    const TServiceSettings& GetSettings() const { return Settings; }

    /// Pauses and continues run one at a time and in their order, on a thread of their own, and a stop or a shutdown
    /// on another, so that it is handled while a pause waits. A control that comes during StartPending waits, a stop
    /// only until `AcceptStop`, and a continue reaches its handler only while the service is paused.
    void SetControlHandler(TServiceControl control, std::function<void()> handler);

    static bool IsAdmin() { return platform::TServiceUnit::MayManage(); }

    // From the command line. The numbers are those of TServiceError, and `GetLastError` has the last of them.

    uint32_t Install();
    bool Uninstall();
    /// A paused service is continued.
    uint32_t Start();
    bool Stop();
    uint32_t GetLastError() const { return LastError; }

    // Under the service manager.

    /// Runs the service until it has stopped. False at once unless the service manager has started this process.
    /// The control signals must be held: see platform::HoldControlSignals.
    bool RunDispatcher();

    /// False outside a service, for the states of a pause or a continue that has no handler, and for any state but
    /// Stopped once StopPending has been reported.
    bool SetStatus(TServiceState state, int exitCode = 0, platform::TTimeout waitHint = 0ms);
    /// The state reported last; Stopped outside a service.
    TServiceState GetState() const;
    /// Lets a stop reach its handler while StartPending is still reported. Call it once the handler can act.
    void AcceptStop() { AcceptsStop.Set(); }

private:
    platform::TServiceUnit GetUnit() const { return platform::TServiceUnit(Settings.ServiceName); }
    void RunServiceMain();
    bool Dispatch(TServiceControl control);
    bool MayReport(TServiceState state) const;

    TServiceSettings Settings;
    std::map<TServiceControl, std::function<void()>> Handlers;
    uint32_t LastError = TServiceError::None;
    bool Dispatching = false;  // changes only while there are no control threads
    platform::TEvent AcceptsControls;
    platform::TEvent AcceptsStop;

    mutable std::mutex StatusMutex;                // also keeps the reports in order
    TServiceState State = TServiceState::Stopped;  // guarded by StatusMutex
};

}  // namespace orvan
