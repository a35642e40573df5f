#include "core/backups.h"

#include <algorithm>
#include <stdexcept>

#include "base/files/files.h"
#include "base/files/listing.h"
#include "base/files/staging.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "core/log_archive.h"
#include "db/sql_config.h"
#include "db/sql_generic.h"
#include "engine/context.h"
#include "engine/installation.h"
#include "platform/zip.h"

namespace orvan {
namespace {

constexpr uint32_t DefaultKeepDays = 180;
/// A full disk is not filled again, and reported again, at every probe.
constexpr auto RetryDelay = 1h;

/// "2026-12-26", and "2026-12-26_2" for the second backup of that day.
constexpr std::string_view FolderPattern = R"(^\d{4}-\d\d-\d\d(_\d+)?$)";

void Require(bool done, std::string_view failure) {
    if (!done)
        throw std::runtime_error(std::string(failure));
}

}  // namespace

void TBackups::DailyBackup(bool force, const TCancelled& cancelled) {
    if (!force && !IsDue())
        return;

    TLog& log = Context.GetLog();
    log.Log("backup: started", TLevel::Routine);
    try {
        const std::string folder = WriteBackup(cancelled);
        Housekeeping();
        log.Log(Concat("backup: written to ", folder), TLevel::Info);
    } catch (const std::runtime_error& failure) {
        if (cancelled())
            return log.Log("backup: cancelled", TLevel::Info);
        NotBefore = platform::TClock::now() + platform::LongWait(RetryDelay);
        log.Log(Concat("backup: failed, ", failure.what()), TLevel::Error);
    }
}

bool TBackups::IsDue() const {
    {
        const auto lock = Context.GetDatabase().Lock();
        if (!Context.GetDatabase().IsOpen() || !Context.GetConfig().GetBool("System", "DailyBackup", true))
            return false;
    }
    return platform::TClock::now() >= NotBefore &&
           std::ranges::none_of(ListFolders(), [](const TFolder& folder) { return folder.AgeInDays == 0; });
}

std::string TBackups::WriteBackup(const TCancelled& cancelled) {
    TStagedDirectory staged(Context.GetLogsPath());
    ArchiveDatabase(staged.GetPath(), cancelled);
    TLogArchive logArchive(Context.GetLog());
    Require(logArchive.Write(staged.GetPath() + "log.zip", cancelled), "cannot write log.zip");

    const std::string folder = ChooseFolder();
    Require(staged.Commit(folder), Concat("cannot create ", folder));
    if (!logArchive.DropArchivedLines())
        Context.GetLog().Log("backup: the log could not be emptied", TLevel::Warning);
    return folder;
}

void TBackups::ArchiveDatabase(const std::string& directory, const TCancelled& cancelled) {
    const std::string name = GetFileName(GetDatabasePath());
    const std::string copy = directory + name;
    const SQLite::TSQLStatus copied = Context.GetDatabase().GetConnection().BackupTo(copy, cancelled);
    Require(copied.Ok(), Concat("cannot copy the database: ", copied.Error));

    platform::TZipWriter archive(directory + "data.zip");
    Require(archive.AddFile(name, copy) && platform::RemoveFile(copy) && archive.Close(cancelled),
            "cannot write data.zip");
}

std::string TBackups::ChooseFolder() const {
    const std::string first = Context.GetLogsPath() + xtime::Now().Format("%Y-%m-%d");
    std::string folder = first;
    for (int number = 2; platform::GetFileStatus(folder); ++number)
        folder = Concat(first, '_', number);
    return folder;
}

std::vector<TBackups::TFolder> TBackups::ListFolders() const {
    const int64_t today = xtime::Now().TotalDays();
    std::vector<TFolder> folders;
    for (const TFileEntry& entry :
         ListDirectory(Context.GetLogsPath(), false, FolderPattern).value_or(std::vector<TFileEntry>())) {
        if (xtime day; entry.Status.IsDirectory && day.TryParse(entry.Name, "YYYY-MM-DD"))
            folders.push_back({entry.GetPath(), today - day.TotalDays()});
    }
    return folders;
}

/// Nothing when all is kept. A closed database would answer with the default, which may be less than what is set.
std::optional<uint32_t> TBackups::GetKeepDays() const {
    const auto lock = Context.GetDatabase().Lock();
    const auto days = Context.GetConfig().GetValue<uint32_t>("System", "KeepBackupDays", DefaultKeepDays);
    return Context.GetDatabase().IsOpen() && days > 0 ? std::optional(days) : std::nullopt;
}

void TBackups::Housekeeping() {
    platform::RemoveFile(GetAnalysisPackPath());
    const auto days = GetKeepDays();
    if (!days)
        return;

    Context.GetGeneric().DeleteOldErrors(*days);
    for (const TFolder& folder : ListFolders()) {
        if (folder.AgeInDays > *days) {
            RemoveDirectoryTree(folder.Path);
            Context.GetLog().Log(Concat("backup: expired ", folder.Path), TLevel::Routine);
        }
    }
}

}  // namespace orvan
