#include "orvan/service_run.h"

#include "base/service/windows_service.h"
#include "core/exit_code.h"
#include "orvan/saved_command_line.h"
#include "platform/process.h"

namespace orvan {
namespace {

constexpr auto StopWaitHint = 60s;
constexpr auto PauseWaitHint = 60s;
constexpr auto ContinueWaitHint = 10s;
constexpr auto PausePollInterval = 25ms;

/// These act on the start that they were typed for, and on no automatic one.
constexpr std::string_view OneTimeOptions[] = {"--clear", "--stop", "--reset"};

/// `given` begins with the service's name.
xstringlist ChooseArguments(const std::vector<std::string>& given, TLog& log) {
    if (given.size() <= 1) {
        xstringlist saved = LoadCommandLine();
        for (const std::string_view option : OneTimeOptions)
            saved.Remove(option);
        return saved;
    }
    const xstringlist arguments(Join({given.begin(), given.end()}, " ") + ' ', " ");
    if (!SaveCommandLine(arguments))
        log.Log("service: the command line could not be saved", TLevel::Setup);
    return arguments;
}

bool IsDeactivationPending(const TScheduler& scheduler) {
    // In this order, so that a task that is just starting is not missed.
    return scheduler.IsTaskDueWithin(DeactivateTask, PauseWaitHint) || scheduler.IsTaskRunning(DeactivateTask);
}

}  // namespace

void TServiceRun::ServiceMain(const std::vector<std::string>& given) noexcept {
    TLog::ConsoleEcho = false;
    std::unique_lock lock(Mutex);
    Interface.emplace();
    lock.unlock();
    // The start-up may take long, and a stop ends it.
    Service.AcceptStop();

    const int exitCode = RunInterface(given);
    // A stop that came before the run began waits for this event, holding the lock that is taken next; a run sets it
    // at its end, a run that never began does not.
    (*Interface)->GetStoppedEvent().Set();

    lock.lock();
    Interface.reset();
    if (Service.GetState() == TServiceState::StopPending)
        Service.SetStatus(TServiceState::Stopped);
    platform::ExitProcess(exitCode);
}

int TServiceRun::RunInterface(const std::vector<std::string>& given) {
    TInterface& interface = **Interface;
    if (interface.IsStopping())
        return TExitCode::StoppedBeforeStart;
    const xstringlist arguments = ChooseArguments(given, interface);
    // Reported only after a start that succeeded: a start that fails ends the process, which is then started again.
    return interface.Run(arguments, [this] { Service.SetStatus(TServiceState::Running); });
}

void TServiceRun::OnServiceStop() {
    const std::shared_lock lock(Mutex);
    if (!Interface)
        return;
    TInterface& interface = **Interface;
    interface.Log("service stopped", TLevel::Info);
    // Reported first: an end that overtook the report would count as a failure.
    Service.SetStatus(TServiceState::StopPending, 0, StopWaitHint);
    interface.RequestStop();
    interface.GetStoppedEvent().Wait();
}

void TServiceRun::OnServicePause() {
    const std::shared_lock lock(Mutex);
    if (!Interface)
        return;
    TInterface& interface = **Interface;
    if (!interface.WaitUntilStarted() || !interface.IsActive())
        return;

    Service.SetStatus(TServiceState::PausePending, 0, PauseWaitHint);
    interface.TriggerFunction(TTrigger::Deactivate);
    while (IsDeactivationPending(interface.GetScheduler()) && !interface.IsStopping())
        platform::Sleep(PausePollInterval);
    // An operator may have called the deactivation off, or activated the interface again.
    if (!interface.IsStopping())
        Service.SetStatus(interface.IsActivated() ? TServiceState::Running : TServiceState::Paused);
}

void TServiceRun::OnServiceContinue() {
    const std::shared_lock lock(Mutex);
    if (!Interface)
        return;
    TInterface& interface = **Interface;
    if (!interface.WaitUntilStarted() || interface.IsActive())
        return;

    Service.SetStatus(TServiceState::ContinuePending, 0, ContinueWaitHint);
    interface.TriggerFunction(TTrigger::Activate);
    Service.SetStatus(TServiceState::Running);
}

}  // namespace orvan
