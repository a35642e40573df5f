// What keeps an installation in order while nobody looks after it.
#include "base/files/files.h"
#include "base/files/staging.h"
#include "base/text/xstream.h"
#include "core/instance.h"
#include "db/sql_config.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/installation.h"
#include "gui/gui.h"

namespace orvan {
namespace {

constexpr auto BackupDelay = 1s;
constexpr auto AuditDelay = 5s;
constexpr auto UpdateDelay = 1s;
constexpr auto ShutdownDelay = 2s;
/// How long a new program runs after its start before the service manager no longer takes it back.
constexpr auto ProbationTime = 3min;

}  // namespace

void TInstance::RemoveLeftovers() {
    RemoveAbandonedStaging(GetProgramDirectory(), false);
    for (const std::string& directory :
         {GetLogsPath(), GetCachePath(), GetImportPath(), GetUpdatePath(), GetDownloadPath()})
        RemoveAbandonedStaging(directory, true);
}

void TInstance::ScheduleBackup() {
    Scheduler.AddTask([this] { DailyBackup(true); }, BackupDelay, "_daily_backup", TTaskFlags::Replace);
}

void TInstance::ScheduleAudit() {
    if (IsActive() && GetConfig().GetBool("Debug", "Audit", true))
        Scheduler.AddTask([this] { Audit(); }, AuditDelay, "_kiv_audit", TTaskFlags::Replace);
}

void TInstance::Audit() {
    if (!IsActive())
        return;
    Gui->RemoveInvalidSessions();
    std::vector<xstring> parked;
    for (const TAutomateId id : Dispatcher->GetWaitingAutomates())
        parked.emplace_back(ToText(id));
    Log(Concat("audit: waiting automates: ", parked.empty() ? "none" : Join(parked, ", ")), TLevel::Routine);
}

void TInstance::ScheduleUpdate() {
    Scheduler.AddTask([this] { Update(); }, UpdateDelay, "_kiv_update", TTaskFlags::Replace);
}

/// A package that was confirmed while another was installed has waited for this.
void TInstance::ScheduleProbationEnd() {
    Scheduler.AddTask(
        [this] {
            TUpdater::EndProbation();
            if (TUpdater::IsPackageWaiting())
                ScheduleUpdate();
        },
        ProbationTime, "_update_probation", TTaskFlags::Replace);
}

void TInstance::Update() {
    if (FileExists(GetUpdatePath() + WebStoreName))
        TriggerFunction(TTrigger::RestartWebServer);
    // The service manager then starts the new program.
    if (Updater.InstallPackage())
        Scheduler.AddTask([this] { Stop(); }, ShutdownDelay, ShutdownTask, TTaskFlags::Replace);
}

}  // namespace orvan
