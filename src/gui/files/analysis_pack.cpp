#include "gui/files/analysis_pack.h"

#include "base/files/files.h"
#include "base/files/listing.h"
#include "base/log/log.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "base/time/system_usage.h"
#include "console/admin_context.h"
#include "db/sql_base.h"
#include "engine/installation.h"
#include "engine/pms/vantor_communication.h"
#include "gui/event.h"
#include "gui/files/readable_file.h"
#include "gui/gui_handler.h"
#include "gui/gui_server.h"
#include "platform/zip.h"

namespace orvan {
namespace {

constexpr auto SnapshotDelay = 1s;
/// A pack or a shutdown that is due within this time refuses a request.
constexpr auto BusyHorizon = 15s;
/// A scheduler task that runs for 75 seconds counts as a hang, and ends the program.
constexpr auto BuildLimit = 60s;
constexpr int64_t ReuseSeconds = 30;
constexpr int MaxCpuPercent = 50;
constexpr uint64_t MainLogLimit = 500 << 20;
constexpr uint64_t DownloadLimit = 100 << 20;

/// Writes one pack. It leaves out what cannot be read, and writes nothing once the program stops or the time is up.
class TPackWriter {
public:
    explicit TPackWriter(TAdminContext& instance) : Instance(instance) {}

    bool Write() {
        AddLogsFolder();
        AddDatabase();
        AddMainLog();
        return !IsCancelled() && Pack.Close([this] { return IsCancelled(); });
    }

private:
    bool IsCancelled() const { return Instance.IsStopping() || platform::TClock::now() > Deadline; }

    void Add(const std::string& name, const std::string& path) {
        if (!IsCancelled() && IsReadableFile(path))
            Pack.AddFile(name, path);
    }

    void AddLogsFolder() {
        const std::string logs = Instance.GetLogsPath();
        for (const TFileEntry& entry : ListDirectory(logs, true).value_or(std::vector<TFileEntry>())) {
            if (entry.Name == "log.zip" || entry.Name == "data.zip" || entry.Directory == logs + "postings/")
                Add(entry.GetPath().Mid(logs.size()), entry.GetPath());
        }
    }

    void AddDatabase() {
        const std::string copy = GetCachePath() + "data.db";
        if (Instance.GetDatabase().GetConnection().BackupTo(copy, [this] { return IsCancelled(); }).Ok())
            Add(GetFileName(GetDatabasePath()), copy);
        platform::RemoveFile(copy);
    }

    void AddMainLog() {
        const std::string path = Instance.GetLog().GetLogFileName();
        const TLogPause pause(Instance.GetLog());
        if (const auto status = platform::GetFileStatus(path); status && status->Size < MainLogLimit)
            Add(Instance.GetName() + ".log", path);
    }

    TAdminContext& Instance;
    const platform::TClock::time_point Deadline = platform::TClock::now() + BuildLimit;
    platform::TZipWriter Pack{GetAnalysisPackPath()};
};

bool HasFreshPack() {
    const auto status = platform::GetFileStatus(GetAnalysisPackPath());
    if (!status)
        return false;
    const int64_t age = xtime::UtcNow().TotalSeconds() - xtime::FromUnixTime(status->ModifiedTime).TotalSeconds();
    return age >= 0 && age < ReuseSeconds;
}

void RebuildPack(TGUIHandler& gui) {
    CreateDirectory(GetCachePath());
    platform::RemoveFile(GetAnalysisPackPath());
    if (!TPackWriter(gui.Instance).Write() && !gui.Instance.IsStopping())
        gui.Server.Log("the analysis pack could not be written, or not in time", TLevel::Warning);
}

Json::Value Failure(const char* note) {
    Json::Value answer;
    answer["success"] = false;
    answer["note"] = note;
    return answer;
}

Json::Value DescribePack(TAdminContext& instance) {
    const auto status = platform::GetFileStatus(GetAnalysisPackPath());
    if (!status)
        return Failure("File not found.");

    const std::string station = instance.GetVantor().GetStationNumber();
    Json::Value answer = MakeSuccess();
    answer["st_size"] = std::to_string(status->Size);
    answer["file"] = GetAnalysisPackPath();
    answer["name"] = Concat("analyse.", instance.GetName(), station.empty() ? "" : ".", station, ".zip");
    answer["dl"] = status->Size < DownloadLimit;
    return answer;
}

Json::Value ProvidePack(TGUIHandler& gui) {
    const int load = gui.Instance.GetSystemUsage().GetSystemCpuUsage();
    if (load == TSystemUsage::Unknown || load > MaxCpuPercent)
        return Failure("System is too busy.");
    if (!HasFreshPack())
        RebuildPack(gui);
    return DescribePack(gui.Instance);
}

/// Runs in the scheduler's thread, without the GUI lock.
void CreateSnapshot(TGUIHandler& gui, TSessionId session) {
    if (!gui.Server.IsActive() || gui.Instance.IsStopping())
        return;
    const Json::Value answer = AsEvent(TGUIEvent::Snapshot, ProvidePack(gui));
    if (!gui.Instance.IsStopping())
        gui.SendToSession(answer, session);
}

}  // namespace

void RequestSnapshot(TGUIHandler& gui, TGUICall& call) {
    TScheduler& scheduler = gui.Instance.GetScheduler();
    if (scheduler.IsTaskDueWithin(SnapshotTask, BusyHorizon) || scheduler.IsTaskRunning(SnapshotTask) ||
        scheduler.IsTaskDueWithin(ShutdownTask, BusyHorizon))
        return SetResult(call.Json, TGUIResult::Busy);

    scheduler.AddTask([&gui, session = call.Session.Id] { CreateSnapshot(gui, session); }, SnapshotDelay, SnapshotTask,
                      TTaskFlags::UnlessPending);
    call.Json["success"] = true;
}

}  // namespace orvan
