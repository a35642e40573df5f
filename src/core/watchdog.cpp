#include "core/watchdog.h"

#include "core/exit_code.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace orvan {

namespace {

/// What the engine has past the stop's deadline: the automates have a second of it to end, and what their wait
/// leaves to do before they count as ended takes no longer.
constexpr auto EngineGrace = 3s;

}  // namespace

void TWatchdog::Arm(platform::TClock::time_point stopDeadline) {
    // A start that is merely slow on a loaded machine still watches: only one that failed leaves the stop unguarded.
    if (Armed.exchange(true))
        return;
    StopDeadline = stopDeadline;
    if (!Create() && !IsLaunched())
        platform::ExitProcess(TExitCode::WatchdogNotStarted);
}

void TWatchdog::Execute() {
    const auto limit = platform::TClock::now() + Limit;
    const auto deadline = StopDeadline.load();
    const bool early = deadline != platform::TClock::time_point::max() && deadline + EngineGrace < limit;
    if (early &&
        !platform::WaitAny({&Stopped, &GetTerminateEvent(), &EngineEnded}, platform::TimeUntil(deadline + EngineGrace)))
        Overdue();
    if (platform::WaitAny({&Stopped, &GetTerminateEvent()}, platform::TimeUntil(limit)))
        return;
    platform::PrintErrorLine("watchdog: the interface did not stop in time");
    platform::ExitProcess(TExitCode::WatchdogExpired);
}

}  // namespace orvan
