#include "core/watchdog.h"

#include "core/exit_code.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace orvan {

void TWatchdog::Arm() {
    // A start that is merely slow on a loaded machine still watches: only one that failed leaves the stop unguarded.
    if (!Armed.exchange(true) && !Create() && !IsLaunched())
        platform::ExitProcess(TExitCode::WatchdogNotStarted);
}

void TWatchdog::Execute() {
    if (platform::WaitAny({&Stopped, &GetTerminateEvent()}, Limit))
        return;
    platform::PrintErrorLine("watchdog: the interface did not stop in time");
    platform::ExitProcess(TExitCode::WatchdogExpired);
}

}  // namespace orvan
