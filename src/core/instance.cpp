#include "core/instance.h"

#include "base/files/files.h"
#include "base/text/xstream.h"
#include "console/access_file.h"
#include "console/console_server.h"
#include "core/exit_code.h"
#include "core/interface_database.h"
#include "db/feature_store.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/installation.h"
#include "engine/pms/vantor_communication.h"
#include "gui/gui.h"
#include "platform/process.h"
#include "platform/process_figures.h"
#include "platform/terminal.h"
#include "postings/pos_posting.h"
#include "sql/read_watch.h"

namespace orvan {
namespace {

constexpr size_t LogCapacity = 51200;
constexpr auto StopLimit = 60s;
/// What a stop has, from its request, for all that comes before the store is closed. The service manager and an
/// operator wait for it, so it is the same in every build.
constexpr auto StopTime = 10s;
constexpr auto TaskLimit = 75s;
constexpr auto TaskCheckInterval = 5s;
// The main thread also watches for a hang, so it never waits for the database without a limit.
constexpr auto DatabaseLimit = 1s;
/// How long an overdue stop tries to list the automates that are still at work.
constexpr auto OverdueListLimit = 1s;

bool HasFullTextSearch() {
    return SQLite::HasCompileOption("ENABLE_FTS3") && SQLite::HasCompileOption("ENABLE_FTS3_PARENTHESIS");
}

}  // namespace

TInstance::TInstance(std::string name, TProjectDefaults defaults)
    : TLog(LogCapacity),
      Name(std::move(name)),
      Defaults(std::move(defaults)),
      Features(Defaults.Features),
      Options(Defaults.Options),
      Watchdog(StoppedEvent, StopLimit, [this] { OnStopOverdue(); }),
      Vantor(std::make_unique<TVantorCommunication>(*this)),
      Console(std::make_unique<TAdminConsole>(GetProgramPath(true).TruncateAt("."), this)) {}

TInstance::~TInstance() {
    // Its look at the automates of a late stop uses the dispatcher.
    Watchdog.Terminate(platform::Infinite);
    Console->CloseAll();
    Gui.reset();
    StopWriter();
    // These use the database and the PMS link to the last.
    Dispatcher.reset();
    PosPosting.reset();
    CallCalculation.reset();
}

int TInstance::Run(const xstringlist& arguments, const std::function<void()>& onStarted) {
    if (arguments.Contains("--build-web", false))
        return BuildWebStore() ? EXIT_SUCCESS : EXIT_FAILURE;

    const bool started = StartUp(arguments);
    if (started) {
        if (onStarted)
            onStarted();
        WaitLoop();
    }
    Shutdown();
    if (!started)
        return StartFailure;
    return Failed ? TExitCode::StoppedOnError : EXIT_SUCCESS;
}

bool TInstance::StartUp(const xstringlist& arguments) {
    const scope_lock transition(TransitionLock);
    Label = arguments.GetValue("-#");
    Log(Concat(Name, ' ', ProgramVersion, '.', GetBuildNumber(), " started (pid: ", platform::CurrentProcessId(),
               " user: ", platform::GetWindowsUserName(), ")"),
        TLevel::Info);

    if (!HasFullTextSearch()) {
        Log("database: this SQLite library lacks FTS3 with the parenthesis syntax", TLevel::Setup);
        StartWriter(true);
        return false;
    }
    if (arguments.Contains("--reset", true) && !ResetDatabase()) {
        StartWriter(true);
        return false;
    }

    RemoveLeftovers();
    CreateDirectory(GetLogsPath());
    Database = std::make_unique<TInterfaceDatabase>(
        GetDatabasePath(), *this,
        TInhouseHooks{.WakeupsEnabled = [this] { return GetFeatures().WakeupCalls; },
                      .Log = [this](std::string_view text) { Log(text, TLevel::Routine); },
                      .Alert = [this](std::string_view text) { Log(text, TLevel::Error); }});
    // A read that fails answers like a missing row, and the start would go on with what the settings do not say. The
    // look at the file before the connect judges its own reads: one that cannot recover a journal is no failure.
    const SQLite::TReadWatch reads;
    ApplyFileLogging();
    if (!Database->IsConnected())
        return RefuseToStart();
    UpgradeDatabase();
    Importer.ReportInterrupted();
    ReloadFeatures();
    ReloadOptions();
    Vantor->ReadConfig();
    CreateProjectObjects();
    if (PosPosting && !PosPosting->IsActive())
        Log("database: the posting tables cannot be created", TLevel::Setup);
    if (reads.Failed() || (PosPosting && !PosPosting->IsActive()))
        return RefuseToStart();
    Gui = std::make_unique<TGUI>(*this);
    Assembled = true;
    StartConsole();
    if (reads.Failed())
        return RefuseToStart();
    // Nothing would start the GUI again when its port could not be read just now.
    if (!Gui->Start() && Gui->HasUnreadablePort())
        return RefuseToStart();

    if (arguments.Contains("--clear", true))
        TriggerFunction(TTrigger::ClearInhouseState);
    const SQLite::TReadWatch settings;
    const bool active = GetConfig().GetBool("System", "Active");
    if (settings.Failed())
        return RefuseToStart();
    if (active && !arguments.Contains("--stop", true))
        Activate();
    if (Failed)
        return false;  // the fatal error has said why
    Worker.Start();
    Updater.ConfirmStart();
    ScheduleProbationEnd();
    SayHowToLogIn();
    Log("interface ready", TLevel::Info);
    StartedEvent.Set();
    return true;
}

/// Without its settings it would stay inactive for good, and nothing would listen. The service manager starts it again
/// when the file could not be read just now, and leaves a damaged one alone until someone has restored it.
bool TInstance::RefuseToStart() {
    if (Database->IsDamaged()) {
        StartFailure = TExitCode::DatabaseUnusable;
        platform::PrintErrorLine(
            Concat(Database->GetDamage(), "; the file is left as it is. Restore it from a backup."));
    } else {
        Log("database: the start cannot read or write what it needs, and ends", TLevel::Setup);
    }
    return false;
}

bool TInstance::ResetDatabase() {
    const auto aside = TInterfaceDatabase::SetAside(GetDatabasePath());
    if (!aside)
        Log(Concat("database: reset failed: ", platform::LastFileError().Text), TLevel::Setup);
    else if (!aside->empty())
        Log(Concat("database: reset, the old file is kept as ", *aside), TLevel::Warning);
    return aside.has_value();
}

// A new installation lets nobody in, and nothing else would tell its operator how that changes.
void TInstance::SayHowToLogIn() {
    if (TAccessFile::Read(this).Accounts.empty() && GetConfig().GetText("WebAccess", "User").empty())
        Log(Concat("access: no account can log in yet; add one with scripts/add-account NAME --directory ",
                   GetProgramDirectory()),
            TLevel::Setup);
}

void TInstance::WaitLoop() {
    while (platform::WaitAny({&StopEvent, &Notices.GetEvent()}, TaskCheckInterval) != 0u) {
        if (Scheduler.GetBusyTime() > TaskLimit)
            FatalError("exception: scheduler task does not answer");
        DeliverNotices();
    }
}

void TInstance::DeliverNotices() {
    if (const try_scope_lock lock{GetDatabase().GetConnection().GetLock(), DatabaseLimit})
        StoreErrorRows();
    for (const auto& [code, value] : Notices.TakeGuiEvents())
        Gui->PostEvent(code, value);
}

/// A row that finds the database closed or the disk full is listed among the problems all the same, and stored once
/// that works. Those that wait are tried again with new ones, or after a while, and before them to keep the order.
void TInstance::StoreErrorRows() {
    std::vector<TNotices::TErrorRow> fresh = Notices.TakeErrorRows();
    const auto now = platform::TClock::now();
    if (fresh.empty() && now < NextStoreAttempt)
        return;
    NextStoreAttempt = now + TaskCheckInterval;

    std::vector<TNotices::TErrorRow> rows = Notices.TakeUnstored();
    const size_t waited = rows.size();
    rows.insert(rows.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    std::vector<TNotices::TErrorRow> unstored;
    for (TNotices::TErrorRow& row : rows) {
        if (!unstored.empty() || !GetGeneric().InsertError(row.Level, row.Text))
            unstored.push_back(std::move(row));
    }
    if (rows.size() > waited || unstored.size() < waited)
        PostGuiEvent(TTrigger::Alert);
    Notices.KeepUnstored(std::move(unstored));
}

std::vector<TWaitingErrorRow> TInstance::GetWaitingErrorRows() const {
    std::vector<TWaitingErrorRow> waiting;
    for (auto& [level, text, time] : Notices.GetUnstored())
        waiting.push_back({std::move(level), std::move(text), time});
    return waiting;
}

void TInstance::RequestStop() {
    auto none = platform::TClock::time_point::max();
    StopDeadline.compare_exchange_strong(none, platform::TClock::now() + StopTime);
    StopEvent.Set();
}

void TInstance::Shutdown() {
    RequestStop();
    Watchdog.Arm(StopDeadline);
    // At once: the automates and the pending requests that the deactivation waits for may hang in connects, and the
    // logout resumes them only when nothing else is left.
    Vantor->EndConnects();
    Worker.Stop();
    if (Assembled) {
        DeliverNotices();
        const scope_lock transition(TransitionLock);
        Deactivate();
        // Those that a deactivation before left ending, as the one above has waited for its own already.
        Dispatcher->AwaitEndsAtStop();
        Watchdog.OnEngineEnded();
        Connector.Stop();  // The GUI can start the link of an inactive interface.
    }
    Scheduler.Shutdown();
    // A task that outlasts this still uses the objects below; only the watchdog can end it.
    while (!Scheduler.IsTerminated())
        Scheduler.Shutdown();

    SetForwarding(false);
    if (Assembled) {
        DeliverNotices();
        Gui->Stop();
        DisconnectDatabase();
    }
    // Only an end that was asked for: a program that gives up by itself soon after an update is taken back.
    if (StartedEvent.IsSet() && !Failed)
        TUpdater::RecordOrderlyEnd();
    Log("interface stopped", TLevel::Info);
    StopWriter();
    Console->CloseAll();
    StoppedEvent.Set();
}

// What follows the wait for the automates would wait for locks that one of them holds, or close and destroy what it
// uses. Nothing of theirs is lost: their messages stay in the store, and the journal rolls back a transaction that one
// of them has begun, as after a kill.
void TInstance::EndLeavingAutomates() {
    // The watchdog may have come here first; it ends the process.
    if (EndingEarly.exchange(true))
        platform::WaitAny({&StoppedEvent});
    ExitLeavingAutomates();
}

void TInstance::ExitLeavingAutomates() {
    const bool started = StartedEvent.IsSet();
    if (started && !Failed)
        TUpdater::RecordOrderlyEnd();
    Log("interface stopped, without waiting for the automates still at work", TLevel::Info);
    StopWriter();
    platform::ExitProcess(Failed ? TExitCode::StoppedOnError : started ? EXIT_SUCCESS : EXIT_FAILURE);
}

// The stop has not got past the engine by its deadline. When an automate is still at work, the stop may wait for a
// lock that it holds; otherwise what is left of it has the watchdog's whole limit.
void TInstance::OnStopOverdue() {
    if (!Dispatcher || !Dispatcher->ReportOverdueAutomates(OverdueListLimit))
        return;
    Log("the stop has not ended the engine by its deadline", TLevel::Warning);
    // When the stop has come to its end first, the watchdog goes on to bound it.
    if (!EndingEarly.exchange(true))
        ExitLeavingAutomates();
}

void TInstance::FatalError(std::string_view text) {
    Log(text, TLevel::Exception);
    if (Failed.exchange(true))
        return;

    Notices.Post({"exception", std::string(text)});
    if (FileExists(GetProgramPath() + ".exitonerror")) {
        StopWriter();
        platform::ExitProcess(TExitCode::ExitOnError);
    }
    PostGuiEvent(TTrigger::Stop);
    RequestStop();
    Watchdog.Arm(StopDeadline);
}

void TInstance::RecordException(std::string_view text) {
    Log(Concat("exception: ", text), TLevel::Exception);
    if (!Assembled)
        return;
    if (const try_scope_lock lock{GetDatabase().GetConnection().GetLock(), DatabaseLimit})
        GetGeneric().InsertError("exception", text);
}

void TInstance::Alert(std::string_view text) {
    Notices.Post({"alert", std::string(text)});
}

void TInstance::PostGuiEvent(TTrigger code, int value) {
    Notices.Post({code, value});
}

void TInstance::OnLogFileOpenFailed(const std::string& path) {
    platform::PrintErrorLine(Concat("cannot open the log file ", path));
}

void TInstance::ApplyFileLogging() {
    StartWriter(GetConfig().GetBool("System", "FileLogging", true));
}

void TInstance::ReloadFeatures() {
    const TFeatureSet features = LoadFeatures(GetConfig(), Defaults.Features);
    std::lock_guard lock(StateMutex);
    Features = features;
}

void TInstance::ReloadOptions() {
    const TSQLConfig& config = GetConfig();
    const TInterfaceOptions& fallback = Defaults.Options;
    TInterfaceOptions options{
        .MovesAllowed = config.GetBool("Config", "MovesAllowed", fallback.MovesAllowed),
        .ReportChanges = config.GetBool("Config", "ReportChanges", fallback.ReportChanges),
        .ExtensionBased = config.GetBool("Config", "ExtensionBased", fallback.ExtensionBased),
        .InhouseInquiry = config.GetBool("FunctionServer", "InhouseInquiry", fallback.InhouseInquiry),
        .AccessPoints = config.GetText("Config", "AccessPoints", fallback.AccessPoints),
        .TemplateGuestName = config.GetText("Config", "TemplateGuestName", fallback.TemplateGuestName),
    };
    std::lock_guard lock(StateMutex);
    Options = std::move(options);
}

TFeatureSet TInstance::GetFeatures() const {
    std::lock_guard lock(StateMutex);
    return Features;
}

TInterfaceOptions TInstance::GetOptions() const {
    std::lock_guard lock(StateMutex);
    return Options;
}

std::string TInstance::GetLogsPath() const {
    return orvan::GetLogsPath();
}

TSQLBase& TInstance::GetDatabase() {
    return Database->Main;
}

TSQLConfig& TInstance::GetConfig() {
    return Database->Config;
}

TSQLGeneric& TInstance::GetGeneric() {
    return Database->Generic;
}

TSQLInhouseState& TInstance::GetInhouseState() {
    return Database->InhouseState;
}

TSQLMappings& TInstance::GetMappings() {
    return Database->Mappings;
}

TSQLWakeupCalls& TInstance::GetWakeupCalls() {
    return Database->WakeupCalls;
}

}  // namespace orvan
