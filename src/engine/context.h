#pragma once

#include <json/forwards.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/time/xtime.h"
#include "engine/options.h"
#include "engine/trigger.h"
#include "model/feature_set.h"
#include "platform/clock.h"

namespace orvan {

class TCallCalculation;
class TDispatcher;
class TLog;
class TPosPosting;
class TRATClient;
class TScheduler;
class TSQLBase;
class TSQLConfig;
class TSQLGeneric;
class TSQLInhouseState;
class TSQLMappings;
class TSQLWakeupCalls;
class TVantorCommunication;

/// The scheduler task that deactivates the instance. Message delivery does not start while it is about to run.
inline constexpr const char* DeactivateTask = "_kiv_deactivate";
/// The scheduler task that restarts it.
inline constexpr const char* RestartTask = "_kiv_restart";
/// The scheduler task that ends the program after an update.
inline constexpr const char* ShutdownTask = "_kiv_shutdown";

/// All that the engine, the guest automates and the postings know of the running instance.
///
/// Every operation is thread-safe. Unless it says otherwise it takes no lock but the database's and leaves, and waits
/// for no thread, so automates and socket threads may call it whatever they hold.
class TInstanceContext {
public:
    virtual ~TInstanceContext() = default;

    // Objects that outlive every thread of the engine. While the database is closed, the tables' operations fail.

    virtual TLog& GetLog() = 0;
    virtual TScheduler& GetScheduler() = 0;
    virtual TSQLBase& GetDatabase() = 0;
    virtual TSQLConfig& GetConfig() = 0;
    virtual TSQLGeneric& GetGeneric() = 0;
    virtual TSQLInhouseState& GetInhouseState() = 0;
    virtual TSQLMappings& GetMappings() = 0;
    virtual TSQLWakeupCalls& GetWakeupCalls() = 0;
    virtual TDispatcher& GetDispatcher() = 0;
    virtual TVantorCommunication& GetVantor() = 0;

    // Objects that may be missing.

    /// Null in a program without postings; otherwise it lives as long as the dispatcher.
    virtual TPosPosting* GetPosPosting() = 0;
    /// Null while the call feature is off.
    virtual std::shared_ptr<TCallCalculation> GetCallCalculation() = 0;
    /// Null until a device needs it.
    virtual std::shared_ptr<TRATClient> GetConnectorLink() = 0;
    /// The address of the web GUI; nothing while the GUI is not active.
    virtual std::optional<std::string> GetGuiUrl() = 0;

    // Identity and settings.

    /// The program's name, followed by a point and the instance number if there is one.
    virtual std::string GetName() const = 0;
    /// The default of System/StationNumber.
    virtual int GetDefaultStationNumber() const = 0;
    /// The directory of the further log files, with a closing "/".
    virtual std::string GetLogsPath() const = 0;
    virtual TFeatureSet GetFeatures() const = 0;
    virtual TInterfaceOptions GetOptions() const = 0;

    /// Whether the PMS version stored at the last login is at least major.minor.
    bool VantorVersionAtLeast(int major, int minor);
    /// The setting Debug/FunctionServer.
    bool IsFunctionServerDebug();

    // Where the instance stands.

    /// From the end of an activation to the end of the next deactivation.
    virtual bool IsActivated() const = 0;
    /// The deactivation event: always true, except from the start of an activation to that of a deactivation.
    virtual bool IsDeactivating() const = 0;
    /// The stop event: the program is on its way out.
    virtual bool IsStopping() const = 0;
    /// By when a stop wants all its waits to be over; the latest time point while none is asked for.
    virtual platform::TClock::time_point GetStopDeadline() const { return platform::TClock::time_point::max(); }

    // Requests.

    /// Runs a numbered function. Those that only schedule a task or post an event take no instance lock. The others
    /// do, and some of them wait for automates: an automate raises only ShutdownIdleAutomates, GuestcardChanged and
    /// WriteInhouseFile.
    virtual void TriggerFunction(TTrigger code) = 0;
    virtual void PostGuiEvent(TTrigger code, int value = 0) = 0;

    /// Logs the text, stores it as an error row and has the program stop in order. Returns at once.
    virtual void FatalError(std::string_view text) = 0;
    /// At a stop whose deadline has passed with automates still at work, which use this instance and what it owns:
    /// ends the process with the stop's exit code, and leaves them as they are. Takes no lock but the log's.
    virtual void EndLeavingAutomates() = 0;

    /// Deactivates and activates again. It waits for every thread of the engine, so only a scheduler task may call it.
    virtual void Restart(bool reconnectDatabase) = 0;
    /// Starts the background worker again if its thread has ended.
    virtual void RestartBackgroundWorker() = 0;
    /// Has the background worker write the daily backup, and returns at once.
    virtual void DailyBackup(bool force) = 0;

    // The connector.

    /// Makes sure that the link exists and connects; false when there is none. Takes the instance lock.
    virtual bool StartCommunicator() = 0;
    /// Does nothing for device 0, without a link, or during a deactivation.
    virtual void RestartDevice(uint32_t deviceNumber) = 0;
    virtual void OnNViaConnected(uint32_t connectorId, int socket, const Json::Value& announcement) = 0;
    virtual void OnNViaDisconnected(int socket) = 0;
    virtual void OnNViaEvent(uint32_t connectorId, uint32_t kind) = 0;
    virtual void OnRATData(const Json::Value& data) = 0;
};

}  // namespace orvan
