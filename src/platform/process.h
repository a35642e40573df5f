#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orvan::platform {

std::optional<std::string> GetEnvironment(const char* name);

/// Only before the first thread starts.
void SetEnvironment(const char* name, const std::string& value);

/// The name of the account that the process runs under; empty when it has none.
std::string GetWindowsUserName();

/// Call it before the first thread starts. Otherwise there are up to eight heaps for each core, and each keeps its
/// largest size, so that the process grows as threads come and go.
void ShareHeapAmongThreads();

/// Hands the heap's free memory back to the system.
void ReleaseFreeMemory();

/// Ends the process now, running no destructor. The caller sees the low eight bits of the code.
[[noreturn]] void ExitProcess(int code);

/// Runs a program from the search path, without a shell, and waits for it. Its standard output if it ends with code 0.
std::optional<std::string> RunProgram(std::vector<std::string> command);

/// How a program that was tried ended.
struct TTrialRun {
    bool Started = false;   ///< false when it could not be run at all
    bool Finished = false;  ///< false when it was killed at the end of its time
    int ExitCode = -1;      ///< its code, or -1 when a signal ended it
    int Signal = 0;
};

/// Runs a program, given by its path, with no standard input or output and outside any service manager's view, for at
/// most `limit`; one that takes longer is killed.
TTrialRun TryProgram(std::vector<std::string> command, std::chrono::milliseconds limit);

enum class TControlSignal {
    Stop,      ///< SIGINT, SIGQUIT and SIGTERM
    Pause,     ///< SIGUSR1
    Continue,  ///< SIGUSR2
};

/// Holds the control signals back until a TSignalListener takes them, and ignores SIGPIPE and SIGXFSZ so that a write
/// fails instead. Only before the first thread starts.
void HoldControlSignals();

/// Calls the handler for each control signal, on a thread of its own, for as long as it exists.
class TSignalListener {
public:
    explicit TSignalListener(std::function<void(TControlSignal)> handler);
    /// Waits for a handler that is running. Later signals are held back again.
    ~TSignalListener();

private:
    std::jthread Thread;
};

}  // namespace orvan::platform
