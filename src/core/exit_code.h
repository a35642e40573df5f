#pragma once

namespace orvan {

/// How the process ends when it cannot stop in order. The caller sees the low eight bits.
struct TExitCode {
    enum : int {
        UnhandledException = -1,
        StoppedBeforeStart = -4,
        WatchdogExpired = -5,
        WatchdogNotStarted = -9,
        ExitOnError = -10,
    };
};

}  // namespace orvan
