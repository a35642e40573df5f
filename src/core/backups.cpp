#include "core/backups.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "base/files/files.h"
#include "base/files/listing.h"
#include "base/files/staging.h"
#include "base/log/log.h"
#include "base/text/numbers.h"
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
/// However old their dates say they are: a clock that was ahead for one backup still leaves the one before it.
constexpr size_t KeptNewest = 2;
constexpr int64_t SecondsPerDay = 86'400;

/// When the last backup was written, by the clock of that moment.
constexpr std::string_view LastBackupKey = "LastBackup";
constexpr std::string_view LastBackupFormat = "%Y%m%d%H%M%S";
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
        const std::optional<int64_t> newest = GetNewestDay();
        const std::string folder = WriteBackup(cancelled);
        RecordBackup();
        Housekeeping(newest);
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
    return platform::TClock::now() >= NotBefore && !IsDoneToday();
}

/// By the record of the last backup where there is one: a folder of today's date may have been written while the
/// clock was a day ahead, and hold the database of the day before.
bool TBackups::IsDoneToday() const {
    const xtime now = xtime::Now();
    const std::optional<xtime> last = GetLastBackup();
    if (!last)
        return std::ranges::any_of(ListFolders(), [&](const TFolder& folder) { return folder.Day == now.TotalDays(); });
    if (*last <= now)
        return last->TotalDays() == now.TotalDays();
    Context.GetLog().Log(Concat("backup: the last one was written at ", last->Format("%Y.%m.%d %H:%M:%S"),
                                ", later than the clock says it is now; one is written today all the same"),
                         TLevel::Warning);
    return false;
}

std::optional<xtime> TBackups::GetLastBackup() const {
    const auto lock = Context.GetDatabase().Lock();
    xtime last;
    if (!last.ParseWhole(Context.GetConfig().GetText(TSQLConfig::StateSection, LastBackupKey), "YYYYMMDDhhmmss"))
        return std::nullopt;
    return last;
}

/// Without the record today's backup would not count as done: the next is put off as after a failure.
void TBackups::RecordBackup() {
    const auto lock = Context.GetDatabase().Lock();
    if (!Context.GetConfig().SetValue(TSQLConfig::StateSection, LastBackupKey, xtime::Now().Format(LastBackupFormat))) {
        NotBefore = platform::TClock::now() + platform::LongWait(RetryDelay);
        Context.GetLog().Log("backup: the time of the backup could not be stored", TLevel::Warning);
    }
}

/// The newest date of a backup: by their folders' names, and by the record, which outlives a folder removed by hand.
std::optional<int64_t> TBackups::GetNewestDay() const {
    std::optional<int64_t> newest;
    if (const auto last = GetLastBackup())
        newest = last->TotalDays();
    for (const TFolder& folder : ListFolders())
        newest = std::max(newest.value_or(folder.Day), folder.Day);
    return newest;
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

/// Oldest first, by date and then by number.
std::vector<TBackups::TFolder> TBackups::ListFolders() const {
    std::vector<TFolder> folders;
    for (const TFileEntry& entry :
         ListDirectory(Context.GetLogsPath(), false, FolderPattern).value_or(std::vector<TFileEntry>())) {
        if (xtime day; entry.Status.IsDirectory && day.TryParse(entry.Name, "YYYY-MM-DD")) {
            const size_t mark = entry.Name.find('_');
            const int number = mark == std::string::npos ? 1 : ToNumber<int>(entry.Name.substr(mark + 1));
            folders.push_back({entry.GetPath(), day.TotalDays(), number});
        }
    }
    std::ranges::sort(folders, {}, [](const TFolder& folder) { return std::pair(folder.Day, folder.Number); });
    return folders;
}

/// Nothing when all is kept. A closed database would answer with the default, which may be less than what is set.
std::optional<uint32_t> TBackups::GetKeepDays() const {
    const auto lock = Context.GetDatabase().Lock();
    const auto days = Context.GetConfig().GetValue<uint32_t>("System", "KeepBackupDays", DefaultKeepDays);
    return Context.GetDatabase().IsOpen() && days > 0 ? std::optional(days) : std::nullopt;
}

void TBackups::Housekeeping() {
    Housekeeping(GetNewestDay());
}

void TBackups::Housekeeping(std::optional<int64_t> newestBefore) {
    platform::RemoveFile(GetAnalysisPackPath());
    const auto days = GetKeepDays();
    if (!days)
        return;
    if (!newestBefore)
        return Context.GetLog().Log("backup: nothing is expired before a first backup has been written",
                                    TLevel::Routine);

    const xtime today = GetExpiryDate(*newestBefore);
    Context.GetGeneric().DeleteOldErrors(*days, today);
    std::vector<TFolder> folders = ListFolders();
    folders.resize(folders.size() - std::min(folders.size(), KeptNewest));
    for (const TFolder& folder : folders) {
        if (today.TotalDays() - folder.Day > *days) {
            RemoveDirectoryTree(folder.Path);
            Context.GetLog().Log(Concat("backup: expired ", folder.Path), TLevel::Routine);
        }
    }
}

/// Today, unless the clock reads more than a day after the newest backup that was written before: a clock ahead then
/// counts no day beyond the one after it, and a machine that was off for a week expires a week later.
xtime TBackups::GetExpiryDate(int64_t newestBefore) const {
    const xtime now = xtime::Now();
    const int64_t beyond = now.TotalDays() - (newestBefore + 1);
    if (beyond <= 0)
        return now;

    xtime date = now;
    date.AddSeconds(-beyond * SecondsPerDay);
    Context.GetLog().Log(Concat("backup: the clock says ", now.Format("%Y-%m-%d"), ", the newest backup before is of ",
                                xtime(date).AddSeconds(-SecondsPerDay).Format("%Y-%m-%d"),
                                ": nothing is expired by a date later than ", date.Format("%Y-%m-%d")),
                         TLevel::Warning);
    return date;
}

}  // namespace orvan
