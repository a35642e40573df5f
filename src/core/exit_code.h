#pragma once

namespace orvan {

/// How the process ends when it cannot start, stops itself or cannot stop in order. The caller sees the low eight bits.
struct TExitCode {
    enum : int {
        /// data.kiv is there but cannot be used for its content. The service manager does not start the program
        /// again: the file waits, as it was, to be restored.
        DatabaseUnusable = 65,
        UnhandledException = -1,
        /// The program stopped itself in order after a fatal error. The service manager starts it again.
        StoppedOnError = -3,
        StoppedBeforeStart = -4,
        WatchdogExpired = -5,
        WatchdogNotStarted = -9,
        ExitOnError = -10,
    };
};

}  // namespace orvan
