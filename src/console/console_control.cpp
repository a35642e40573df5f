// The commands that start, stop, back up and clear.
#include <algorithm>

#include "base/files/files.h"
#include "base/scheduler/scheduler.h"
#include "base/text/xstream.h"
#include "base/text/xstringlist.h"
#include "console/admin_context.h"
#include "console/console.h"
#include "db/sql_base.h"
#include "engine/connector/rat_client.h"
#include "platform/process.h"

namespace orvan {
namespace {

/// A line in lower case, as words.
class TWords : public xstringlist {
public:
    explicit TWords(xstring line) : xstringlist(line.ToLower(), " ") {}

    bool Has(std::string_view word) const { return Contains(word, true); }
    /// Whether the first word is `command`, and `word`, unless empty, is there too.
    bool Is(std::string_view command, std::string_view word = {}) const {
        return GetTokens().front() == command && (word.empty() || Has(word));
    }
    xstring After(std::string_view marker) const { return GetSource().After(marker); }
};

struct TPostedCommand {
    std::string_view Command;
    std::string_view Word;
    TTrigger Code;
};

constexpr TPostedCommand PostedCommands[] = {
    {"syncstatus", "", TTrigger::SyncStatus},
    {"start", "ksh", TTrigger::StartMessages},
    {"start", "log", TTrigger::StartLogForwarding},
    {"stop", "ksh", TTrigger::StopMessages},
    {"stop", "log", TTrigger::StopLogForwarding},
    {"restart", "web", TTrigger::RestartWebServer},
    {"backup", "", TTrigger::Backup},
    {"csa", "", TTrigger::CreateSwitches},
    {"refresh", "", TTrigger::ArchiveMessages},
};

struct TClearTarget {
    std::string_view Word;
    TTrigger Code;
    bool Posted;  ///< It gives way to a busy interface.
};

constexpr TClearTarget ClearTargets[] = {
    {"inhouse", TTrigger::ClearInhouseState, true},
    {"messages", TTrigger::ClearMessages, true},
    {"history", TTrigger::ClearMessageHistory, true},
    {"error", TTrigger::ClearErrors, false},
    {"backup", TTrigger::Housekeeping, false},
    {"taa", TTrigger::ReleaseAllTargets, false},
    {"peak", TTrigger::ResetPeak, false},
    {"eod", TTrigger::ClearEndOfDayHistory, false},
};

uint32_t ThreadIdOf(const TWords& words) {
    return words.After("pid").HexToDecimal().ToNumber<uint32_t>();
}

std::string BackupFileOf(const TSQLBase& database) {
    return database.GetPath() + ".backup";
}

}  // namespace

void TConsole::CmdShutdown(const xstring& line) {
    if (!Instance)
        return;
    if (line == "shutdown") {
        // First, because the shutdown begins at once on another thread.
        OpenMark = false;
        return Instance->TriggerFunction(TTrigger::Stop);
    }

    const xstring parameter = line.After(" ");
    const auto connector = parameter.ToNumber<uint32_t>();
    if (connector == 0)
        return ParameterError(parameter);
    const auto link = Instance->GetConnectorLink();
    if (link && link->SendTrigger(TConnectorTrigger::Restart, connector))
        WriteLine(Concat("shutdown connector '", parameter, '\''), TColor::Plain);
    else
        WriteLine(Concat("connector '", parameter, "' not found"), TColor::Notice);
}

void TConsole::CmdInterface(const xstring& line) {
    const TWords words(line);
    const auto posted = std::ranges::find_if(
        PostedCommands, [&](const TPostedCommand& row) { return words.Is(row.Command, row.Word); });

    if (words.Is("deactivate"))
        DeactivateInterface(TTrigger::DeactivatePermanently);
    else if (words.Is("stop", "kiv"))
        DeactivateInterface(words.Has("sql") ? TTrigger::DeactivateAndDisconnect : TTrigger::Deactivate);
    else if (words.Is("activate") || words.Is("start", "kiv"))
        ActivateInterface();
    else if (posted != std::end(PostedCommands))
        PostCommand(posted->Code);
    else if (words.Is("start", "pid"))
        XThread::ResumeById(ThreadIdOf(words));
    else if (words.Is("stop", "pid"))
        XThread::SuspendById(ThreadIdOf(words));
    else if (words.Is("restart", "kiv"))
        RestartInterface();
    else if (words.Is("import"))
        RunImports();
    else
        WrongParameter();
}

/// A backup so soon after the last is not written, which whoever asked is told.
void TConsole::PostCommand(TTrigger code) {
    if (code == TTrigger::Backup && Instance) {
        if (const std::string refusal = Instance->GetForcedBackupRefusal(); !refusal.empty())
            WriteLine(Concat("backup: ", refusal), TColor::Notice);
    }
    PostTrigger(code);
}

void TConsole::ActivateInterface() {
    if (Instance->IsActive())
        WriteLine("interface already activated", TColor::Notice);
    else
        TriggerActivation(TTrigger::Activate);
}

void TConsole::RestartInterface() {
    if (!Instance->IsActive())
        TriggerActivation(TTrigger::Activate);
    else if (!IsInterfaceBusy())
        TriggerActivation(TTrigger::Restart);
}

void TConsole::RunImports() {
    if (IsInterfaceBusy())
        return;
    if (const size_t left = Instance->RunImports(nullptr); left > 0)
        WriteLine(Concat("import: ", left, left == 1 ? " file" : " files", " not imported, the log says why"),
                  TColor::Failure);
    else
        WriteLine("import: done", TColor::Plain);
}

void TConsole::TriggerActivation(TTrigger code) {
    const uint64_t attempts = Instance->GetActivationAttempts();
    Instance->TriggerFunction(code);
    WaitForEventState([&] { return Instance->GetActivationAttempts() != attempts; });
}

void TConsole::DeactivateInterface(TTrigger code) {
    if (!Instance->IsActive())
        return WriteLine("interface already deactivated", TColor::Notice);
    Instance->TriggerFunction(code);

    // The task is watched and not its effect, which another session may undo between two looks.
    const TScheduler& scheduler = Instance->GetScheduler();
    WaitForEventState(
        [&] { return !scheduler.IsTaskDueWithin(DeactivateTask, 1min) && !scheduler.IsTaskRunning(DeactivateTask); });
}

void TConsole::CmdRestartDevice(const xstring& line) {
    if (const auto link = Instance->GetConnectorLink(); link && !IsInterfaceBusy())
        link->RestartDevice(line.After("dev").ToNumber<uint32_t>());
}

void TConsole::CmdFind(const xstring&) {
    WriteLine(Instance->GetDatabase().IsOpen() ? "fts not enabled" : "database not connected", TColor::Notice);
}

void TConsole::CmdBackup(const xstring& line) {
    const TWords words(line);
    TSQLBase& database = Instance->GetDatabase();
    if (!words.Has("sql"))
        ParameterError(words.After("backup"));
    else if (database.GetConnection().BackupTo(BackupFileOf(database)))
        WriteLine("backup successful", TColor::Plain);
    else
        WriteLine("backup failed", TColor::Failure);
}

void TConsole::CmdRestore(const xstring& line) {
    const TWords words(line);
    const std::string file = BackupFileOf(Instance->GetDatabase());
    if (!words.Has("sql"))
        ParameterError(words.After("restore"));
    else if (!FileExists(file))
        WriteLine("no backup file found", TColor::Weak);
    else if (Instance->RestoreDatabase(file))
        WriteLine("restore successful", TColor::Plain);
    else
        WriteLine("restore failed", TColor::Failure);
}

void TConsole::CmdClear(const xstring& line) {
    const TWords words(line);
    for (const auto& [word, code, posted] : ClearTargets) {
        if (words.Has(word) && posted)
            return PostTrigger(code);
        if (words.Has(word) && Instance)
            return Instance->TriggerFunction(code);
    }
    if (Instance && words.Has("user"))
        return;
    if (words.Contains("mem", false))
        platform::ReleaseFreeMemory();
    else
        ParameterError(words.After("clear"));
}

}  // namespace orvan
