#include <algorithm>

#include "base/text/xstream.h"
#include "core/instance.h"
#include "core/interface_database.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_communication.h"
#include "platform/terminal.h"

namespace orvan {
namespace {

constexpr auto TransitionDelay = 2s;

/// Where a trigger function runs.
enum class TRun {
    Free,        ///< at once, without the instance lock: engine threads may raise it, or it waits for them
    Locked,      ///< at once, under the instance lock
    Transition,  ///< as the next scheduler task, because it stops and starts parts of the engine
};

template <TTargetKind... Kinds>
void Release(TInstance& instance) {
    (instance.GetDispatcher().GetBlockedPostings().ClearBlockedPostings(Kinds), ...);
}

template <TTrigger Event>
void PassToGui(TInstance& instance) {
    instance.PostGuiEvent(Event);
}

void NoEffect(TInstance&) {}

}  // namespace

struct TInstance::TTriggerFunction {
    TTrigger Code;
    TRun Run;
    void (*Function)(TInstance&);
};

const TInstance::TTriggerFunction* TInstance::FindTrigger(TTrigger code) {
    using enum TRun;
    // clang-format off
    static constexpr TTriggerFunction Functions[] = {
        // Data.
        {TTrigger::ClearInhouseState,       Locked, [](TInstance& i) { i.ClearInhouseState(); }},
        {TTrigger::ClearMessages,           Free,   [](TInstance& i) { i.Dispatcher->ClearMessages(); }},
        {TTrigger::CreateSwitches,          Locked, [](TInstance& i) { i.Dispatcher->CreateSwitches(); }},
        {TTrigger::SyncStatus,              Locked, [](TInstance& i) { i.SyncStatus(); }},
        {TTrigger::ClearMessageHistory,     Locked, [](TInstance& i) { i.ClearTable("history.messages"); }},
        {TTrigger::ArchiveMessages,         Locked, [](TInstance& i) { i.ArchiveMessages(); }},
        {TTrigger::ClearErrors,             Locked, [](TInstance& i) { i.ClearTable("Interface.Error"); }},
        {TTrigger::ClearEndOfDayHistory,    Locked, [](TInstance& i) { i.ClearEndOfDayHistory(); }},
        {TTrigger::CreateRoomTreatments,    Locked, [](TInstance& i) { i.GetMappings().CreateRoomTreatmentTable(); }},
        {TTrigger::CreateRoomMappings,      Locked, [](TInstance& i) { i.GetMappings().CreateRoomMappingTable(); }},
        {TTrigger::WriteInhouseFile,        Free,   [](TInstance& i) { i.WriteInhouseFile(); }},

        // Blocked posting targets.
        {TTrigger::ReleaseDeviceTargets,    Free,   Release<TTargetKind::PricedTarget, TTargetKind::Target>},
        {TTrigger::ReleasePayments,         Free,   Release<TTargetKind::Payment>},
        {TTrigger::ReleaseCashRegisters,    Free,   Release<TTargetKind::CashRegister>},
        {TTrigger::ReleaseArticles,         Free,   Release<TTargetKind::Article>},
        {TTrigger::ReleaseTargets,          Free,   Release<TTargetKind::Target>},
        {TTrigger::ReleaseAllTargets,       Free,   [](TInstance& i) { i.Dispatcher->GetBlockedPostings().ClearBlockedPostings(); }},

        // Life cycle.
        {TTrigger::Activate,                Free,   [](TInstance& i) { i.ScheduleActivation(); }},
        {TTrigger::Deactivate,              Free,   [](TInstance& i) { i.ScheduleDeactivation(false); }},
        {TTrigger::DeactivateAndDisconnect, Free,   [](TInstance& i) { i.ScheduleDeactivation(true); }},
        {TTrigger::DeactivatePermanently,   Free,   [](TInstance& i) { i.DeactivatePermanently(); }},
        {TTrigger::Stop,                    Free,   [](TInstance& i) { i.Stop(); }},
        {TTrigger::Restart,                 Free,   [](TInstance& i) { i.RestartOrReconnect(); }},
        {TTrigger::DevicesChanged,          Free,   [](TInstance& i) { i.RestartOrReconnect(); }},
        {TTrigger::RestartWithDatabase,     Free,   [](TInstance& i) { i.ScheduleRestart(true); }},
        {TTrigger::StartMessages,           Free,   [](TInstance& i) { i.Dispatcher->SetMessagesHeld(false); }},
        {TTrigger::StopMessages,            Free,   [](TInstance& i) { i.Dispatcher->SetMessagesHeld(true); }},
        {TTrigger::ShutdownIdleAutomates,   Free,   [](TInstance& i) { i.Dispatcher->ScheduleIdleShutdown(); }},

        // Changed settings.
        {TTrigger::ReloadOptions,           Locked,     [](TInstance& i) { i.ReloadOptions(); }},
        {TTrigger::ReloadDispatcherConfig,  Locked,     [](TInstance& i) { i.ReloadDispatcherConfig(); }},
        {TTrigger::ReloadPostingSettings,   Transition, [](TInstance& i) { i.ReloadPostingSettings(); }},
        {TTrigger::ReloadCallCharges,       Transition, [](TInstance& i) { i.ReloadCallCharges(); }},
        {TTrigger::ApplyFeatures,           Transition, [](TInstance& i) { i.ApplyFeatures(); }},
        {TTrigger::Relogin,                 Transition, [](TInstance& i) { i.Relogin(); }},
        {TTrigger::RestartWebServer,        Free,       [](TInstance& i) { i.ScheduleWebServerRestart(); }},
        {TTrigger::ReconnectDatabase,       Transition, [](TInstance& i) { i.ReconnectDatabase(); }},

        // Maintenance.
        {TTrigger::Backup,                  Free,   [](TInstance& i) { i.ScheduleBackup(); }},
        {TTrigger::Housekeeping,            Free,   [](TInstance& i) { i.Backups.Housekeeping(); }},
        {TTrigger::WakeBackgroundWorker,    Free,   [](TInstance& i) { i.Worker.Wake(); }},
        {TTrigger::Import,                  Free,   [](TInstance& i) { i.Importer.Run(); }},
        {TTrigger::Audit,                   Free,   [](TInstance& i) { i.ScheduleAudit(); }},
        {TTrigger::Update,                  Free,   [](TInstance& i) { i.ScheduleUpdate(); }},

        // The log.
        {TTrigger::ApplyFileLogging,        Locked, [](TInstance& i) { i.ApplyFileLogging(); }},
        {TTrigger::StartLogForwarding,      Free,   [](TInstance& i) { i.SetForwarding(true); i.OnLogChanged(); }},
        {TTrigger::StopLogForwarding,       Free,   [](TInstance& i) { i.SetForwarding(false); }},

        {TTrigger::DeviceFailed,            Free,   PassToGui<TTrigger::DeviceFailed>},
        {TTrigger::DeviceStatesChanged,     Free,   PassToGui<TTrigger::DeviceStatesChanged>},
        {TTrigger::ConnectorLost,           Free,   PassToGui<TTrigger::ConnectorLost>},
        {TTrigger::ConnectorAttached,       Free,   PassToGui<TTrigger::ConnectorAttached>},

        {TTrigger::ResetPeak,               Free,   NoEffect},
        {TTrigger::GuestcardChanged,        Free,   NoEffect},
        {TTrigger::EncodersChanged,         Free,   NoEffect},
    };
    // clang-format on
    const auto found = std::ranges::find(Functions, code, &TTriggerFunction::Code);
    return found == std::end(Functions) ? nullptr : found;
}

void TInstance::TriggerFunction(TTrigger code) {
    const TTriggerFunction* trigger = FindTrigger(code);
    if (!trigger)
        return platform::PrintErrorLine(Concat("TriggerFunction: ", code, " not supported"));
    if (!Assembled)
        return;

    switch (trigger->Run) {
    case TRun::Free:
        return trigger->Function(*this);
    case TRun::Locked: {
        const scope_lock lock(*this);
        return trigger->Function(*this);
    }
    case TRun::Transition:
        return ScheduleTransition(Concat("_kiv_trigger_", code), 0s, [this, trigger] { trigger->Function(*this); });
    }
}

void TInstance::ScheduleTransition(std::string name, platform::TTimeout delay, std::function<void()> step) {
    Scheduler.AddTask([this, step = std::move(step)] { RunTransition(step); }, delay, std::move(name),
                      TTaskFlags::Replace);
}

void TInstance::RunTransition(const std::function<void()>& step) {
    const scope_lock transition(TransitionLock);
    try {
        if (!IsStopping())
            step();
    } catch (const std::exception& failure) {
        // Half a transition leaves an interface that looks alive and posts nothing.
        FatalError(Concat("exception: ", failure.what()));
    }
}

void TInstance::ScheduleActivation() {
    ScheduleTransition("_kiv_activate", TransitionDelay, [this] {
        if (Activate())
            GetConfig().SetValue("System", "Active", "1");
        ++ActivationAttempts;
    });
}

void TInstance::ScheduleDeactivation(bool disconnect) {
    Dispatcher->StopMessages();
    Vantor->EndConnects();
    ScheduleTransition(DeactivateTask, TransitionDelay, [this, disconnect] {
        Deactivate();
        if (disconnect)
            DisconnectDatabase();
    });
}

void TInstance::DeactivatePermanently() {
    GetConfig().SetValue("System", "Active", "0");
    ScheduleDeactivation(false);
}

void TInstance::Stop() {
    PostGuiEvent(TTrigger::Stop);
    // First, so that the watchdog ends a program whose message store is stuck.
    RequestStop();
    Dispatcher->StopMessages();
    // A stop waits for no PMS that does not answer, any more than a restart does.
    Vantor->EndConnects();
}

bool TInstance::ScheduleRestart(bool reconnectDatabase) {
    {
        const std::lock_guard lock(RestartMutex);
        // A restart that runs, or ended a short while ago, takes the request after it: so none is lost, and a page that
        // asks again and again still leaves the bookings most of the time.
        if (Restarting || (RestartPaused && IsActive())) {
            RestartWanted = true;
            ReconnectAtRestart = ReconnectAtRestart || reconnectDatabase;
            return true;
        }
        if (!IsActive())
            return false;
        // A restart that is due takes the reconnect asked for meanwhile, and keeps its time.
        if (reconnectDatabase)
            ReconnectAtRestart = true;
        if (Scheduler.IsTaskDueWithin(RestartTask, TransitionDelay))
            return true;
        Scheduler.AddTask([this] { Restart(false); }, TransitionDelay, RestartTask, TTaskFlags::UnlessPending);
    }
    Dispatcher->StopMessages();
    Vantor->EndConnects();
    PostGuiEvent(TTrigger::Restart);
    return true;
}

void TInstance::EndRestartPause() {
    bool wanted = false;
    {
        const std::lock_guard lock(RestartMutex);
        RestartPaused = false;
        wanted = std::exchange(RestartWanted, false);
    }
    // Inactive, the interface reads every setting at its next activation.
    if (wanted)
        ScheduleRestart(false);
}

void TInstance::RestartOrReconnect() {
    if (!ScheduleRestart(false) && GetConnectorLink())
        ScheduleTransition("_kiv_connector", 0s, [this] { StartCommunicator(); });
}

void TInstance::ClearInhouseState() {
    GetInhouseState().Clear();
    ClearEndOfDayHistory();
}

void TInstance::ClearEndOfDayHistory() {
    ClearTable("history.eod");
    RestartBackgroundWorker();
}

void TInstance::ClearTable(std::string_view table) {
    const SQLite::TRead<bool> present = GetDatabase().HasTable(table);
    if (!present)
        return Log(Concat("cannot clear ", table, ": ", present.Status().Error), TLevel::Error);
    if (*present)
        GetDatabase().GetConnection().DeleteAll(table);
}

void TInstance::SyncStatus() {
    Dispatcher->GetPmsCalls().HandleRequest("SyncStatus");
}

void TInstance::ArchiveMessages() {
    Dispatcher->GetMessageStore().ArchiveMessages();
}

void TInstance::ReloadDispatcherConfig() {
    if (Dispatcher->IsInitialized())
        Dispatcher->ReadConfig();
}

void TInstance::WriteInhouseFile() {
    const auto clients = GetGeneric().ListClients();
    if (!clients)
        return Log("the clients could not be read, so INHOUSE.DAT is not written", TLevel::Error);
    for (const int client : *clients) {
        Dispatcher->GetMessageStore().AppendOrReportLoss(
            {.Kind = TMessageKind::AuthorizationSwitch, .Automate = TAutomateNumber::Dispatcher, .Client = client});
    }
}

}  // namespace orvan
