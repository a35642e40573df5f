#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

// systemd, seen from the two sides: by whoever installs a service, and by the service itself.

namespace orvan::platform {

/// Windows error numbers; a file operation may give others.
struct TServiceError {
    enum : uint32_t {
        None = 0,
        AccessDenied = 5,
        NoManager = 6,
        InvalidName = 123,
        RequestFailed = 1053,
        AlreadyRunning = 1056,
        NotInstalled = 1060,
        AlreadyInstalled = 1073,
    };
};

enum class TServiceState { Stopped = 1, StartPending, StopPending, Running, ContinuePending, PausePending, Paused };

struct TServiceDefinition {
    std::string ProgramPath;
    std::string Description;
    bool StartAtBoot = true;
    /// After every end that the service manager did not ask for, except one with a code of FinalExitCodes.
    std::chrono::seconds RestartDelay{};
    std::vector<int> FinalExitCodes;
    /// A program and its arguments, run after every end of the service; when it is missing or fails, nothing follows.
    std::vector<std::string> AfterEnd;
};

/// The unit of one service, installed or not. Units lie in /etc/systemd/system, or in $ORVAN_UNIT_DIRECTORY.
/// The operations return a TServiceError, and wait until the service manager has done what they ask.
class TServiceUnit {
public:
    explicit TServiceUnit(std::string serviceName);

    /// Whether this machine has a place for units.
    static bool HasManager();
    /// Whether this process is root's, or may write units for another reason.
    static bool MayManage();

    /// A failure leaves nothing behind.
    uint32_t Install(const TServiceDefinition& definition) const;
    uint32_t Remove() const;

    /// The arguments, unless empty, reach this start and no later one.
    uint32_t Start(const std::string& arguments) const;
    uint32_t Stop() const;
    uint32_t Continue() const;
    bool IsPaused() const;

private:
    uint32_t Control(std::vector<std::string> command) const;

    const std::string ServiceName;
    const std::string UnitName;
    const std::string Path;
};

/// For a command that the service manager runs after the end of the service: asks it to start the service again once
/// that end is through. False when it could not be asked.
bool StartServiceAfterItsEnd();

/// Whether the service manager has started this process and listens to its reports.
bool RunsAsService();

/// The service's name, followed by the arguments of this start if it has any. They are handed out once.
std::vector<std::string> TakeStartArguments(const std::string& defaultName);

/// `waitHint` says how long a pending state may last. False when the report could not be sent.
bool ReportServiceState(TServiceState state, int exitCode, TTimeout waitHint);

}  // namespace orvan::platform
