#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/context.h"

namespace orvan {

class TConsolenHandler;
class TSharedLock;
class TSystemUsage;

/// A row of the error log that has not been stored yet, as the list of problems shows it.
struct TWaitingErrorRow {
    std::string Level;
    std::string Text;
    xtime Time;
};

/// What the console and the web GUI know of the instance beyond what the engine does. Thread-safe, and good for as long
/// as either of them runs: also while the interface is inactive, the database closed or the program on its way out.
class TAdminContext : public TInstanceContext {
public:
    /// Only to be tried, to find out whether the interface answers.
    virtual const TSharedLock& GetInstanceLock() const = 0;
    /// It exists whether or not it listens, because web sessions need it.
    virtual TConsolenHandler& GetConsoleServer() = 0;
    virtual TSystemUsage& GetSystemUsage() = 0;

    /// The GUI account that a web console belongs to; nothing without a GUI. Hold no lock of the console.
    virtual std::optional<std::string> GetConsoleUser(int consoleId) = 0;

    /// The value of "-#" on the command line, as it was given.
    virtual std::string GetLabel() const = 0;
    virtual xtime GetStartTime() const = 0;
    /// The stopped event: the shutdown has done its last step.
    virtual bool IsStopped() const = 0;

    /// Counts the activations and restarts that a trigger asked for and that have ended, accepted or refused.
    virtual uint64_t GetActivationAttempts() const = 0;

    /// Reads the stored feature set again, for `GetFeatures`.
    virtual void ReloadFeatures() = 0;

    /// Changed settings of the connector link take effect when it is next started: on a new link, or on the same one.
    virtual void DropConnectorLinkAtNextStart() = 0;
    virtual void RecheckConnectorLinkAtNextStart() = 0;

    /// Replaces the database with a backup while delivery is held, and rebuilds the queues and the cache from it.
    /// False, with the data unchanged, unless the file is a sound backup. It waits for a scheduler task.
    virtual bool RestoreDatabase(const std::string& file) = 0;

    /// Runs the import files as the import trigger does, and answers the number that were not imported, which the log
    /// explains. `stopping` is asked before each file; once it says so, the rest wait for the next run. It waits for
    /// the automates at work, so hold no lock of the instance or below.
    virtual size_t RunImports(const std::function<bool()>& stopping) = 0;

    /// Why a backup forced now would not be written: one was written a few minutes ago. Empty when it would be.
    virtual std::string GetForcedBackupRefusal() const = 0;

    /// The rows of the error log that could not be stored, oldest first, until they are.
    virtual std::vector<TWaitingErrorRow> GetWaitingErrorRows() const = 0;

    /// Activated, and no deactivation has begun.
    bool IsActive() const { return IsActivated() && !IsDeactivating(); }
    /// The rows of "Interface.Error".
    int GetErrorCount();
};

}  // namespace orvan
