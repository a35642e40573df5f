#include "base/text/xstream.h"
#include "core/instance.h"
#include "core/interface_database.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_communication.h"
#include "gui/gui.h"
#include "postings/call_calculation.h"
#include "postings/pos_posting.h"
#include "sql/read_watch.h"

namespace orvan {
namespace {

constexpr const char* StartTask = "_kiv_start";
constexpr int DefaultStartDelay = 2;
constexpr auto StartMessagesDelay = 5s;
constexpr auto PendingOperationsLimit = 10s;
constexpr auto RestartPause = 250ms;
/// Restarts asked for within this while after a restart's end come as one, once it is over.
constexpr auto RestartQuiet = 30s;
constexpr const char* RestartQuietTask = "_kiv_after_restart";

/// The tasks that mean nothing once the interface is inactive.
constexpr const char* EngineTasks[] = {
    StartTask,        TVantorCommunication::LoginTask, RestartTask, "_kiv_audit", "_start_messages",
    "_restart_dev_*", "_shutdown_idle_automates",
};

}  // namespace

bool TInstance::Activate() {
    if (IsActive() || IsStopping())
        return IsActive();

    Deactivating = false;
    bool started = false;
    try {
        started = StartEngine();
    } catch (const std::exception& failure) {
        Refuse(failure.what());
    }
    if (!started) {
        StopEngine();
        return false;
    }

    Activated = true;
    Dispatcher->GetReceiptTroubles().Clear(TReceiptTroubles::TSubject::Activation);
    Log("interface activated", TLevel::Info);
    PostGuiEvent(TTrigger::Activate);
    const std::chrono::seconds delay(GetConfig().GetValue<int>("Debug", "StartDelay", DefaultStartDelay));
    Scheduler.AddTask([this] { StartVantorCommunication(); }, delay, StartTask, TTaskFlags::Replace);
    return true;
}

bool TInstance::StartEngine() {
    const SQLite::TReadWatch reads;
    if (!ConnectDatabase(false))
        return RefuseForDatabase();
    Vantor->ReadConfig();
    if (ToNumber<int>(Vantor->GetStationNumber()) < 1)
        return Refuse("missing station number");

    Dispatcher->Initialize();
    // Without its devices it would run with no file exchange and no tills.
    if (!ReadDevicesSetup())
        return RefuseForDatabase();
    Dispatcher->GetHandlers().StartCommunication();
    Dispatcher->StartAutomates();
    const bool linked = StartVantorLink();
    // Otherwise it would run for good without a device, a hotel, a path that could not be read just now, or a queue.
    return reads.Failed() || !Dispatcher->GetMessageStore().HasTables() ? RefuseForDatabase() : linked;
}

bool TInstance::StartVantorLink() {
    if (!Vantor->Activate())
        return Refuse("check the station number and the station port");
    Vantor->RestoreSyncRequests();
    return true;
}

void TInstance::StartVantorCommunication() {
    if (!IsActive())
        return;
    if (!Vantor->IsConnected(AllClients))
        Vantor->Login();
    Dispatcher->ScheduleStartMessages(StartMessagesDelay);
}

bool TInstance::Refuse(std::string_view reason) {
    const xstring text = Concat("activation refused: ", reason);
    Log(text, TLevel::Setup);
    Alert(text);
    Dispatcher->GetReceiptTroubles().Set(TReceiptTroubles::TSubject::Activation,
                                         Concat("The interface could not be activated: ", reason, '.'));
    return false;
}

/// Nothing would try again when the disk has room, so the program ends and the service manager does.
bool TInstance::RefuseForDatabase() {
    if (!Database->IsDamaged())
        FatalError("exception: database not accessible");
    return Refuse("the database cannot be used");
}

void TInstance::Deactivate(bool keepConnectorLink) {
    if (!Activated)
        return;
    StopEngine(keepConnectorLink);
    Log("interface deactivated", TLevel::Info);
}

void TInstance::StopEngine(bool keepConnectorLink) {
    Deactivating = true;
    Dispatcher->StopMessages();
    Vantor->EndConnects();
    for (const char* task : EngineTasks)
        Scheduler.RemoveTask(task);

    // Whatever is still unanswered after this stays in the store, and is sent again after the next activation. A stop
    // waits no longer than its deadline, and the logout has what is left of it.
    const auto deadline =
        std::min(platform::TClock::now() + platform::LongWait(PendingOperationsLimit), StopDeadline.load());
    while (HasPendingOperations() && platform::TClock::now() < deadline)
        platform::Sleep(10ms);

    Dispatcher->Shutdown(keepConnectorLink);
    // The pick-up that found them has ended; the next one finds them again.
    using enum TReceiptTroubles::TSubject;
    for (const auto subject : {Watch, PickUp, Held, Exchange, PostingsOff, Unstored})
        Dispatcher->GetReceiptTroubles().Clear(subject);
    Vantor->Deactivate(StopDeadline);
    Activated = false;
    PostGuiEvent(TTrigger::Deactivate);
}

bool TInstance::HasPendingOperations() const {
    return Dispatcher->IsRequestInProgress() || Dispatcher->IsAnyAutomateLocked() || Vantor->HasPendingRequests();
}

void TInstance::Restart(bool reconnectDatabase) {
    RunTransition([&] {
        {
            // What was asked for until now is read below.
            const std::lock_guard lock(RestartMutex);
            Restarting = true;
            RestartWanted = false;
        }
        // The devices are set up again over the connection that they had, so that the link is never seen lost. Changed
        // settings of the link take effect as it starts again, with the first device.
        const bool keptLink = Activated;
        if (Activated) {
            Deactivate(keptLink);
            StopEvent.Wait(RestartPause);
        }
        if (ReconnectAtRestart.exchange(false) || reconnectDatabase)
            Database->Reconnect();
        Activate();
        if (keptLink)
            Connector.StopUnlessUsed();
        ApplyFileLogging();
        Gui->Start();
        ++ActivationAttempts;

        const std::lock_guard lock(RestartMutex);
        Restarting = false;
        RestartPaused = true;
        Scheduler.AddTask([this] { EndRestartPause(); }, RestartQuiet, RestartQuietTask, TTaskFlags::Replace);
    });
}

bool TInstance::ConnectDatabase(bool reconnect) {
    // Connecting forgets the display template, and no guest may be stored without it.
    const auto lock = GetDatabase().Lock();
    if (!(reconnect ? Database->Reconnect() : Database->Connect()))
        return false;
    const SQLite::TReadWatch reads;
    UpgradeDatabase();
    ReloadFeatures();
    ReloadOptions();
    GetInhouseState().SetDisplayTemplate(GetOptions().TemplateGuestName);
    ActivatePostings();
    // Features and options read as their defaults otherwise, and the posting engine would have no tables.
    const auto calculation = GetCallCalculation();
    return !reads.Failed() && (!PosPosting || PosPosting->IsActive()) && (!calculation || calculation->IsActive());
}

void TInstance::UpgradeDatabase() {
    constexpr uint32_t Current = TSQLInterfaceConfig::SchemaVersion;
    const SQLite::TReadWatch reads;
    const auto stored = GetConfig().GetValue<uint32_t>("System", "Version");
    if (GetDatabase().IsOpen() && !reads.Failed() && stored != Current)
        GetConfig().SetNumber("System", "Version", Current);
}

void TInstance::Relogin() {
    // Orders that cannot be counted may be there.
    const auto orders = Dispatcher->GetMessageStore().CountActiveOrders();
    if (!IsActive() || Dispatcher->HasWaitingAutomates() || !orders || *orders > 0)
        return TriggerFunction(TTrigger::Restart);

    Dispatcher->StopMessages();
    PostGuiEvent(TTrigger::PmsLost);
    if (StartVantorLink())
        Vantor->ScheduleLogin(1s);
    else
        Deactivate();
}

void TInstance::ReconnectDatabase() {
    if (!IsActive())
        return;

    // The table is counted first, as an import may have brought messages that the queue does not know.
    TMessages& store = Dispatcher->GetMessageStore();
    const auto orders = store.CountActiveOrders();
    if (!orders || *orders > 0 || !store.IsQueueEmpty()) {
        ScheduleRestart(true);
        return;
    }

    Dispatcher->StopMessages();
    if (ConnectDatabase(true)) {
        Dispatcher->ScheduleStartMessages(0s);
    } else {
        RefuseForDatabase();
        Deactivate();
    }
}

}  // namespace orvan
