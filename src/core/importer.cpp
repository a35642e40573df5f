#include "core/importer.h"

#include "base/files/files.h"
#include "base/files/listing.h"
#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "db/schema.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/installation.h"
#include "engine/pms/vantor_communication.h"
#include "sql/budget.h"

namespace orvan {
namespace {

// A script holds the database lock, and a scheduler task that waits 75 seconds for that counts as a hang.
constexpr auto ScriptTime = 45s;
constexpr uint64_t ScriptMemory = uint64_t{1} << 30;
constexpr auto AlertRetryDelay = 60s;
constexpr const char* AlertTask = "_import_alerts";
constexpr int DamagedCode = 11;  // SQLite's, for a damaged database
constexpr int UnfitCode = 1;     // SQLite's, for an error of the SQL

/// Which statement of the script failed, when it was one of its own.
std::string Where(const SQLite::TSQLStatus& status) {
    return status.Statement.empty() ? "" : Concat(", in statement ", status.Statement);
}

std::string JoinFaults(const std::vector<std::string>& faults) {
    std::string text;
    for (const std::string& fault : faults)
        text += (text.empty() ? "" : "; ") + fault;
    return text;
}

}  // namespace

size_t TImporter::Run(const std::function<bool()>& stopping) {
    const std::lock_guard running(RunMutex);
    auto files = ListDirectory(GetImportPath(), false, R"(\.import$)").value_or(std::vector<TFileEntry>());
    std::erase_if(files, [](const TFileEntry& file) { return !file.Status.IsFile; });
    if (files.empty())
        return 0;

    TMessages& store = Context.GetDispatcher().GetMessageStore();
    const TDeliveryPause pause(store);
    // An automate would finish its message by a Ref that may name another row afterwards.
    store.RemoveHolders();
    size_t imported = 0;
    for (const TFileEntry& file : files) {
        if (Context.IsStopping() || (stopping && stopping()))
            break;
        const TOutcome outcome = ImportFile(file.GetPath());
        imported += outcome == TOutcome::Done;
        // A later file may change what this one changes, so none overtakes it.
        if (outcome == TOutcome::Waits)
            break;
    }
    if (store.Reload())
        Context.GetVantor().RestoreSyncRequests();
    StoreAlerts();
    return files.size() - imported;
}

void TImporter::ReportInterrupted() {
    const auto files = ListDirectory(GetImportPath(), false, R"(\.import\.running$)");
    for (const TFileEntry& file : files.value_or(std::vector<TFileEntry>())) {
        if (file.Status.IsFile) {
            Context.GetLog().Log(
                Concat("import: ", file.Name, " was cut short by the end of the program; look whether it took effect"),
                TLevel::Error);
        }
    }
}

TImporter::TOutcome TImporter::ImportFile(const std::string& path) {
    const auto report = [&](TLevel level, std::string_view outcome) {
        Context.GetLog().Log(Concat("import: ", GetFileName(path), ' ', outcome), level);
        return level == TLevel::Info ? TOutcome::Done : TOutcome::Failed;
    };

    const auto lock = Context.GetDatabase().Lock();
    if (!Context.GetDatabase().IsOpen()) {
        report(TLevel::Warning, "waits, the database is closed");
        return TOutcome::Waits;
    }

    // Renamed first, so that a script is not run twice after a kill, or when it cannot be deleted: it may add postings.
    const std::string taken = path + ".running";
    if (!RenameFile(path, taken, true) || !platform::SyncDirectoryOf(taken))
        return report(TLevel::Error, Concat("failed: ", platform::LastFileError().Text));

    // The script may run once there is room, or the lock is free. So may an alert, which is kept until then.
    const auto postpone = [&](std::string_view error) {
        RenameFile(taken, path, true);
        const std::string failure = Concat("failed: ", error, ", it waits for the next import");
        KeepAlert(Concat("import: ", GetFileName(path), ' ', failure));
        report(TLevel::Warning, failure);
        return TOutcome::Waits;
    };
    const auto script = ReadFile(taken);
    if (!script)
        return postpone(platform::LastFileError().Text);
    const SQLite::TSQLStatus status = Apply(*script);
    if (status) {
        platform::RemoveFile(taken);
        return report(TLevel::Info, "done");
    }
    if (status.IsTransient())
        return postpone(status.Error + Where(status));
    // The stop interrupts a script, and nothing of it is kept: it is no fault of the script's.
    if (Context.IsStopping())
        return postpone("the program stops, nothing of it is kept");
    RenameFile(taken, path + ".failed", true);
    return report(TLevel::Error, Concat("failed: ", status.Error, Where(status)));
}

void TImporter::KeepAlert(std::string text) {
    const std::lock_guard lock(AlertMutex);
    Alerts.push_back(std::move(text));
}

void TImporter::StoreAlerts() {
    std::vector<std::string> alerts;
    {
        const std::lock_guard lock(AlertMutex);
        alerts.swap(Alerts);
    }
    std::erase_if(alerts, [this](const std::string& text) {
        const auto lock = Context.GetDatabase().Lock();
        if (!Context.GetGeneric().InsertError("alert", text))
            return false;
        Context.PostGuiEvent(TTrigger::Alert);
        return true;
    });
    if (alerts.empty())
        return;
    {
        const std::lock_guard lock(AlertMutex);
        Alerts.insert(Alerts.begin(), alerts.begin(), alerts.end());
    }
    Context.GetScheduler().AddTask([this] { StoreAlerts(); }, AlertRetryDelay, AlertTask, TTaskFlags::UnlessPending);
}

SQLite::TSQLStatus TImporter::Apply(std::string_view script) {
    TSQLBase& database = Context.GetDatabase();
    auto transaction = database.BeginTransaction();
    {
        const TTableShapes before = ReadTableShapes(database);
        if (!before.Read)
            return before.Read;
        // A stop would wait for the script otherwise, and everything behind the database lock with it.
        const SQLite::TSQLBudget budget(database.GetConnection(), ScriptTime, ScriptMemory, 0,
                                        [this] { return Context.IsStopping(); });
        if (const SQLite::TSQLResult result = database.Query(script); !result.Ok())
            return result.Status();
        // The next start would refuse a database that the script has damaged, and the hotel would need a restore.
        if (const SQLite::TSQLStatus check = database.GetConnection().IntegrityCheck(); !check) {
            if ((check.Code & 0xff) != DamagedCode)
                return check;
            return {.Code = DamagedCode, .Error = Concat("it would leave the database damaged: ", check.Error)};
        }
        // The program would fail on the tables at work, and the next start would refuse them.
        if (const std::vector<std::string> faults = FindTableFaults(database, &before); !faults.empty())
            return {.Code = UnfitCode, .Error = Concat("the program could not use its tables: ", JoinFaults(faults))};
    }
    if (transaction.Commit()) {
        TSQLInhouseState& inhouse = Context.GetInhouseState();
        inhouse.SetCacheEnabled(inhouse.IsCacheEnabled());
    }
    return transaction.Status();
}

}  // namespace orvan
