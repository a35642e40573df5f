#pragma once

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstringlist.h"
#include "base/thread/shared_lock.h"
#include "base/time/system_usage.h"
#include "console/admin_context.h"
#include "core/background_worker.h"
#include "core/backups.h"
#include "core/connector_link_owner.h"
#include "core/importer.h"
#include "core/notices.h"
#include "core/updater.h"
#include "core/watchdog.h"

namespace orvan {

class TAdminConsole;
class TCommunicationHandler;
class TGUI;
class TInterfaceDatabase;

/// What an interface program assumes where the configuration is silent.
struct TProjectDefaults {
    int StationNumber = 0;
    TFeatureSet Features;
    TInterfaceOptions Options;
};

/// The running interface: it owns every other object, and takes them through start-up, activation, deactivation and
/// shutdown. An interface program derives from it.
///
/// These transitions wait for the engine's threads. They run only on the main thread and as scheduler tasks, under
/// `TransitionLock`, which no other thread ever waits for. The base class is the instance lock, for short work on the
/// owned objects; nobody waits for a thread while holding it.
class TInstance : public TSharedLock, public TLog, public TAdminContext {
public:
    TInstance(std::string name, TProjectDefaults defaults);
    ~TInstance() override;

    /// The whole life of the interface, on the calling thread. Returns the exit code: 0 after a start and an orderly
    /// stop, TExitCode::StoppedOnError after a stop that a fatal error asked for, EXIT_FAILURE
    /// when it could not start, and TExitCode::DatabaseUnusable for a database that it must not use. `onStarted` runs
    /// on this thread once the start has succeeded, and not at all otherwise.
    int Run(const xstringlist& arguments, const std::function<void()>& onStarted = {});

    /// Has `Run` shut down and return. It may come before `Run`. The first request sets the stop's deadline.
    void RequestStop();
    platform::TEvent& GetStoppedEvent() { return StoppedEvent; }

    /// Waits for the end of the start-up, the first activation included. False once the program is on its way out.
    bool WaitUntilStarted() { return platform::WaitAny({&StopEvent, &StartedEvent}) != 0u; }

    /// Logs an exception that nobody caught, and stores its error row from the calling thread.
    void RecordException(std::string_view text);

    /// Stores an error row for the operator.
    void Alert(std::string_view text);

    // TInstanceContext

    TLog& GetLog() override { return *this; }
    TScheduler& GetScheduler() override { return Scheduler; }
    TSQLBase& GetDatabase() override;
    TSQLConfig& GetConfig() override;
    TSQLGeneric& GetGeneric() override;
    TSQLInhouseState& GetInhouseState() override;
    TSQLMappings& GetMappings() override;
    TSQLWakeupCalls& GetWakeupCalls() override;
    TDispatcher& GetDispatcher() override { return *Dispatcher; }
    TVantorCommunication& GetVantor() override { return *Vantor; }

    TPosPosting* GetPosPosting() override { return PosPosting.get(); }
    std::shared_ptr<TCallCalculation> GetCallCalculation() override;
    std::shared_ptr<TRATClient> GetConnectorLink() override;
    std::optional<std::string> GetGuiUrl() override;

    std::string GetName() const override { return Name; }
    int GetDefaultStationNumber() const override { return Defaults.StationNumber; }
    std::string GetLogsPath() const override;
    TFeatureSet GetFeatures() const override;
    TInterfaceOptions GetOptions() const override;

    bool IsActivated() const override { return Activated; }
    bool IsDeactivating() const override { return Deactivating; }
    bool IsStopping() const override { return StopEvent.IsSet(); }
    platform::TClock::time_point GetStopDeadline() const override { return StopDeadline; }

    void TriggerFunction(TTrigger code) override;
    void PostGuiEvent(TTrigger code, int value = 0) override;
    void FatalError(std::string_view text) override;
    /// Never returns.
    void EndLeavingAutomates() override;
    void Restart(bool reconnectDatabase) override;
    void RestartBackgroundWorker() override { Worker.Start(); }
    void DailyBackup(bool force) override { Worker.RequestBackup(force); }

    bool StartCommunicator() override;
    void RestartDevice(uint32_t deviceNumber) override;
    void OnNViaConnected(uint32_t connectorId, int socket, const Json::Value& announcement) override;
    void OnNViaDisconnected(int socket) override;
    void OnNViaEvent(uint32_t connectorId, uint32_t kind) override;
    void OnRATData(const Json::Value& data) override;

    // TAdminContext

    const TSharedLock& GetInstanceLock() const override { return *this; }
    TConsolenHandler& GetConsoleServer() override;
    TSystemUsage& GetSystemUsage() override { return SystemUsage; }
    std::optional<std::string> GetConsoleUser(int consoleId) override;
    std::string GetLabel() const override { return Label; }
    xtime GetStartTime() const override { return StartTime; }
    bool IsStopped() const override { return StoppedEvent.IsSet(); }
    uint64_t GetActivationAttempts() const override { return ActivationAttempts; }
    void ReloadFeatures() override;
    void DropConnectorLinkAtNextStart() override { Connector.DropAtNextStart(); }
    void RecheckConnectorLinkAtNextStart() override { Connector.RecheckAtNextStart(); }
    bool RestoreDatabase(const std::string& file) override;
    std::vector<TWaitingErrorRow> GetWaitingErrorRows() const override;
    std::string GetForcedBackupRefusal() const override { return Backups.GetForcedBackupRefusal(); }
    size_t RunImports(const std::function<bool()>& stopping) override;

protected:
    /// Creates the program's dispatcher, and whatever else it has. Called once, with the database connected.
    virtual void CreateProjectObjects() = 0;

    // An activation calls these two for each configured device.

    virtual std::shared_ptr<TCommunicationHandler> CreateCommunicationHandler(TDispatcher& dispatcher,
                                                                              const std::string& name,
                                                                              uint32_t deviceNumber,
                                                                              std::string_view configuration);
    /// By default only the outgoing "raw packet".
    virtual void RegisterPacketTemplates(TCommunicationHandler& handler);

    std::unique_ptr<TPosPosting> PosPosting;  ///< Stays null in a program without postings.
    std::unique_ptr<TDispatcher> Dispatcher;

private:
    struct TTriggerFunction;

    // instance.cpp: start-up, the main thread's wait, shutdown.
    bool StartUp(const xstringlist& arguments);
    bool ResetDatabase();
    bool RefuseToStart();
    void SayHowToLogIn();
    void WaitLoop();
    void DeliverNotices();
    void StoreErrorRows();
    void Shutdown();
    void OnStopOverdue();
    [[noreturn]] void ExitLeavingAutomates();
    void ApplyFileLogging();
    void ReloadOptions();

    void OnError(std::string_view text) override { Alert(text); }
    void OnLogFileOpenFailed(const std::string& path) override;
    void OnBatch() override { OnLogChanged(); }
    void OnLogChanged() { PostGuiEvent(TTrigger::LogChanged); }

    // instance_activation.cpp. The caller holds TransitionLock.
    bool Activate();
    bool StartEngine();
    bool StartVantorLink();
    void StartVantorCommunication();
    /// A restart keeps the connector link for the devices that it builds next.
    void Deactivate(bool keepConnectorLink = false);
    void StopEngine(bool keepConnectorLink = false);
    bool HasPendingOperations() const;
    bool ConnectDatabase(bool reconnect);
    void UpgradeDatabase();
    void Relogin();
    void ReconnectDatabase();
    bool Refuse(std::string_view reason);
    bool RefuseForDatabase();

    // instance_postings.cpp. Only transitions call these.
    /// Without `keepTables` the posting engine builds a new table object, which creates the tables that a database
    /// lacks; an active engine otherwise keeps its own. The call calculation always builds a new one.
    void ActivatePostings(bool keepTables = true);
    void DisconnectDatabase();
    void ApplyCallFeature(bool keep);
    bool RetireAutomates(std::span<const int> kinds);
    void ReloadPostingSettings();
    void ReloadCallCharges();
    void ApplyFeatures();

    // instance_triggers.cpp
    static const TTriggerFunction* FindTrigger(TTrigger code);
    void ScheduleTransition(std::string name, platform::TTimeout delay, std::function<void()> step);
    void RunTransition(const std::function<void()>& step);
    void ScheduleActivation();
    void ScheduleDeactivation(bool disconnect);
    void DeactivatePermanently();
    void Stop();
    /// False when the interface is inactive and no restart runs, so that nothing would take the request.
    bool ScheduleRestart(bool reconnectDatabase);
    void EndRestartPause();
    void RestartOrReconnect();
    void ClearInhouseState();
    void ClearEndOfDayHistory();
    void ClearTable(std::string_view table);
    void SyncStatus();
    void ArchiveMessages();
    void ReloadDispatcherConfig();
    void WriteInhouseFile();

    // instance_admin.cpp
    void StartConsole();
    void ScheduleWebServerRestart();
    bool ReplaceDatabase(const std::string& file);

    // instance_maintenance.cpp
    void RemoveLeftovers();
    void ScheduleBackup();
    void ScheduleAudit();
    void Audit();
    void ScheduleUpdate();
    void ScheduleProbationEnd();
    void Update();

    // instance_devices.cpp
    /// False, with no device set up, when the device list cannot be read.
    [[nodiscard]] bool ReadDevicesSetup();

    const std::string Name;
    const TProjectDefaults Defaults;
    const xtime StartTime = xtime::Now();
    std::string Label;  // set before any other thread reads it

    TSharedLock TransitionLock;
    platform::TEvent StartedEvent;
    platform::TEvent StopEvent;
    platform::TEvent StoppedEvent;
    /// Set when a stop is asked for, before StopEvent: the requests in flight, the automates and the logout have until
    /// then; the store is closed after it. The latest time point while no stop is asked for.
    std::atomic<platform::TClock::time_point> StopDeadline{platform::TClock::time_point::max()};
    std::atomic<bool> Assembled{false};  // the owned objects exist
    std::atomic<bool> Activated{false};
    std::atomic<bool> Deactivating{true};
    std::atomic<bool> ReconnectAtRestart{false};
    std::mutex RestartMutex;     // before the scheduler's lock
    bool Restarting = false;     // guarded by RestartMutex: from the start of a restart to its end
    bool RestartPaused = false;  // guarded by RestartMutex: for a while after a restart's end
    bool RestartWanted = false;  // guarded by RestartMutex: asked for while restarting or paused
    std::atomic<uint64_t> ActivationAttempts{0};
    std::atomic<bool> Failed{false};       // FatalError was called
    std::atomic<bool> EndingEarly{false};  // the process ends, leaving the automates
    int StartFailure = EXIT_FAILURE;       // what Run returns when StartUp fails

    mutable std::mutex StateMutex;                      // a leaf
    TFeatureSet Features;                               // guarded by StateMutex
    TInterfaceOptions Options;                          // guarded by StateMutex
    std::shared_ptr<TCallCalculation> CallCalculation;  // guarded by StateMutex

    TNotices Notices;
    platform::TClock::time_point NextStoreAttempt{};  // the main thread's
    TWatchdog Watchdog;
    TScheduler Scheduler{this};
    std::unique_ptr<TInterfaceDatabase> Database;
    std::unique_ptr<TVantorCommunication> Vantor;
    TConnectorLinkOwner Connector{*this};
    TSystemUsage SystemUsage;
    TBackups Backups{*this};
    TBackgroundWorker Worker{*this, Backups, SystemUsage};
    TImporter Importer{*this};
    TUpdater Updater{*this};
    const std::unique_ptr<TAdminConsole> Console;
    std::unique_ptr<TGUI> Gui;  // there once Assembled
};

}  // namespace orvan
