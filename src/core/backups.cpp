#include "core/backups.h"

#include <algorithm>
#include <charconv>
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
#include "sql/read_watch.h"

namespace orvan {
namespace {

constexpr uint32_t DefaultKeepDays = 180;
/// However old their dates say they are: a clock that was ahead for one backup still leaves the one before it.
constexpr size_t KeptNewest = 2;
constexpr int64_t SecondsPerDay = 86'400;

/// When the last backup was written, by the clock of that moment, in UTC with a "Z"; an older one without it is local.
constexpr std::string_view LastBackupKey = "LastBackup";
constexpr std::string_view LastBackupFormat = "%Y%m%d%H%M%S";
/// The local time up to which backups and error rows may be aged: see GetExpiryDate.
constexpr std::string_view ExpiryClockKey = "BackupExpiryClock";
/// The seconds that this program has seen pass, over all its runs: see GetAgeClock.
constexpr std::string_view AgeClockKey = "BackupAgeClock";
/// In each backup folder, the age clock when it was written.
constexpr std::string_view AgeRecordName = "written";
/// A full disk is not filled again, and reported again, at every probe.
constexpr auto RetryDelay = 1h;
/// A forced backup so soon after the last one would hold the same, and a page that asks again and again would fill
/// the disk with copies of the database.
constexpr auto ForcedBackupGap = 5min;

/// "2026-12-26", and "2026-12-26_2" for the second backup of that day.
constexpr std::string_view FolderPattern = R"(^\d{4}-\d\d-\d\d(_\d+)?$)";

void Require(bool done, std::string_view failure) {
    if (!done)
        throw std::runtime_error(std::string(failure));
}

/// The local time of a moment of the system clock that a UTC stamp gives.
xtime LocalOfUtc(const xtime& utc) {
    const int64_t unixSeconds = utc.TotalSeconds() - xtime::FromUnixTime(0).TotalSeconds();
    return xtime::LocalAt(std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds)));
}

/// A count of seconds as the program writes it, and nothing for anything else.
std::optional<int64_t> ReadSeconds(std::string_view text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

xtime Later(xtime time, std::chrono::seconds by) {
    return time.AddSeconds(by.count());
}

}  // namespace

void TBackups::DailyBackup(bool force, const TCancelled& cancelled) {
    if (!force && !IsDue())
        return;
    TLog& log = Context.GetLog();
    if (const std::string refusal = GetForcedBackupRefusal(); force && !refusal.empty())
        return log.Log(Concat("backup: ", refusal), TLevel::Info);

    log.Log("backup: started", TLevel::Routine);
    try {
        const SQLite::TReadWatch reads;
        const std::optional<xtime> last = GetLastBackup();
        const std::optional<xtime> newest = GetNewestBackup();
        // A record that could not be read says nothing of when the last backup was written.
        const bool known = !reads.Failed();
        const std::string folder = WriteBackup(cancelled);
        LastWritten.store(platform::TClock::now());
        RecordBackup();
        // A backup of another day than the last lets the ages move on by a day more than the time that has passed.
        Housekeeping(known && (!last || last->TotalDays() != xtime::Now().TotalDays()), known ? newest : std::nullopt);
        log.Log(Concat("backup: written to ", folder), TLevel::Info);
    } catch (const std::runtime_error& failure) {
        if (cancelled())
            return log.Log("backup: cancelled", TLevel::Info);
        NotBefore = platform::TClock::now() + platform::LongWait(RetryDelay);
        log.Log(Concat("backup: failed, ", failure.what()), TLevel::Error);
    }
}

std::string TBackups::GetForcedBackupRefusal() const {
    const platform::TClock::time_point last = LastWritten.load();
    if (last == NeverWritten || platform::TClock::now() >= last + platform::LongWait(ForcedBackupGap))
        return {};
    const auto ago = std::chrono::duration_cast<std::chrono::seconds>(platform::TClock::now() - last);
    return Concat("not written again, the last one is ", ago.count(), " seconds old; the next may be forced ",
                  std::chrono::minutes(ForcedBackupGap).count(), " minutes after it");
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
    if (!IsLastBackupAhead())
        return last->TotalDays() == now.TotalDays();
    Context.GetLog().Log(Concat("backup: the last one was written at ", last->Format("%Y.%m.%d %H:%M:%S"),
                                ", later than the clock says it is now; one is written today all the same"),
                         TLevel::Warning);
    return false;
}

/// The stamp as it is stored, and whether it is in UTC.
std::optional<std::pair<xtime, bool>> TBackups::ReadLastBackup() const {
    const auto lock = Context.GetDatabase().Lock();
    const xstring stamp = Context.GetConfig().GetText(TSQLConfig::StateSection, LastBackupKey);
    const bool utc = stamp.ends_with('Z');
    xtime last;
    if (!last.ParseWhole(std::string_view(stamp).substr(0, stamp.size() - (utc ? 1 : 0)), "YYYYMMDDhhmmss"))
        return std::nullopt;
    return std::pair(last, utc);
}

std::optional<xtime> TBackups::GetLastBackup() const {
    const auto last = ReadLastBackup();
    if (!last)
        return std::nullopt;
    return last->second ? LocalOfUtc(last->first) : last->first;
}

/// Across the autumn's repeated hour, a backup of the first pass does not lie ahead of the second, as it would by the
/// local times.
bool TBackups::IsLastBackupAhead() const {
    const auto last = ReadLastBackup();
    return last && last->first > (last->second ? xtime::UtcNow() : xtime::Now());
}

/// Without the record today's backup would not count as done: the next is put off as after a failure.
void TBackups::RecordBackup() {
    const auto lock = Context.GetDatabase().Lock();
    if (!Context.GetConfig().SetValue(TSQLConfig::StateSection, LastBackupKey,
                                      Concat(xtime::UtcNow().Format(LastBackupFormat), 'Z'))) {
        NotBefore = platform::TClock::now() + platform::LongWait(RetryDelay);
        Context.GetLog().Log("backup: the time of the backup could not be stored", TLevel::Warning);
    }
}

/// The time of the newest backup: by the record of what was written, which outlives a folder removed by hand. Only
/// without one, by the folders' names, and none dated after today: a folder left from a clock that was ahead says
/// nothing of when it was written.
std::optional<xtime> TBackups::GetNewestBackup() const {
    if (auto last = GetLastBackup())
        return last;
    const int64_t today = xtime::Now().TotalDays();
    std::optional<xtime> newest;
    for (const TFolder& folder : ListFolders()) {
        if (folder.Day <= today)
            newest = folder.Date;
    }
    return newest;
}

std::string TBackups::WriteBackup(const TCancelled& cancelled) {
    TStagedDirectory staged(Context.GetLogsPath());
    ArchiveDatabase(staged.GetPath(), cancelled);
    TLogArchive logArchive(Context.GetLog());
    Require(logArchive.Write(staged.GetPath() + "log.zip", cancelled), "cannot write log.zip");

    std::vector<TFolder> folders = ListFolders();
    ReadAgeRecords(folders);
    if (const std::optional<int64_t> age = GetAgeClock(folders))
        Require(WriteFile(staged.GetPath() + std::string(AgeRecordName), std::to_string(*age)),
                "cannot write the record of its age");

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
            folders.push_back({entry.GetPath(), day, day.TotalDays(), number});
        }
    }
    std::ranges::sort(folders, {}, [](const TFolder& folder) { return std::pair(folder.Day, folder.Number); });
    return folders;
}

/// Nothing when all is kept. A closed database, or a setting that cannot be read, would answer with the default, which
/// may be less than what is set.
std::optional<uint32_t> TBackups::GetKeepDays() const {
    const auto lock = Context.GetDatabase().Lock();
    const auto days = Context.GetConfig().ReadValue<uint32_t>("System", "KeepBackupDays", DefaultKeepDays);
    return Context.GetDatabase().IsOpen() && days && *days > 0 ? std::optional(*days) : std::nullopt;
}

void TBackups::Housekeeping() {
    const SQLite::TReadWatch reads;
    const std::optional<xtime> newest = GetNewestBackup();
    Housekeeping(false, reads.Failed() ? std::nullopt : newest);
}

void TBackups::Housekeeping(bool newDay, const std::optional<xtime>& newestBefore) {
    platform::RemoveFile(GetAnalysisPackPath());
    const auto days = GetKeepDays();
    if (!days)
        return;
    const std::optional<xtime> expiry = GetExpiryDate(newDay, newestBefore);
    if (!expiry)
        return;

    const int64_t today = expiry->TotalDays();
    std::vector<TFolder> folders = ListFolders();
    ReadAgeRecords(folders);
    const std::optional<int64_t> age = GetAgeClock(folders);
    // Its date may be old, but a clock behind gives that to what it writes: its record says when it was written.
    const auto isOld = [&](const TFolder& folder) {
        return today - folder.Day > *days && !folder.Unreadable &&
               (!folder.Written || (age && *age - *folder.Written > *days * SecondsPerDay));
    };
    // The error rows of the clock that dated a backup that is kept for its record stay with it, from the day before
    // its date on.
    xtime errorsToday = *expiry;
    if (const auto young = std::ranges::find_if(
            folders, [&](const TFolder& folder) { return today - folder.Day > *days && !isOld(folder); });
        young != folders.end())
        errorsToday = std::min(errorsToday, Later(young->Date, std::chrono::seconds((*days - 1) * SecondsPerDay)));
    Context.GetGeneric().DeleteOldErrors(*days, errorsToday);

    // Those dated after the day that counts were written while the clock was ahead, and are not among the newest.
    std::erase_if(folders, [&](const TFolder& folder) { return folder.Day > today; });
    folders.resize(folders.size() - std::min(folders.size(), KeptNewest));
    for (const TFolder& folder : folders) {
        if (isOld(folder)) {
            RemoveDirectoryTree(folder.Path);
            Context.GetLog().Log(Concat("backup: expired ", folder.Path), TLevel::Routine);
        }
    }
}

/// A record that is there but cannot be read keeps its folder.
void TBackups::ReadAgeRecords(std::vector<TFolder>& folders) const {
    for (TFolder& folder : folders) {
        const std::optional<xstring> text = ReadFile(folder.Path + '/' + std::string(AgeRecordName));
        if (!text) {
            folder.Unreadable = platform::LastFileError().Code != platform::TFileError::FileNotFound;
            continue;
        }
        folder.Written = ReadSeconds(std::string_view(*text));
        folder.Unreadable = !folder.Written;
    }
}

/// The stored value, plus the time that this program has seen pass since it took it: a clock that the wall clock
/// moves in neither direction. The time while the program is not running does not count, and it is never behind a
/// record that a backup holds, which a database restored from an older backup would otherwise set it back to.
std::optional<int64_t> TBackups::GetAgeClock(const std::vector<TFolder>& folders) {
    // Read and written outside the mutex, which comes after the database's lock.
    const SQLite::TReadWatch reads;
    xstring text;
    bool open = false;
    {
        const auto lock = Context.GetDatabase().Lock();
        text = Context.GetConfig().GetText(TSQLConfig::StateSection, AgeClockKey);
        open = Context.GetDatabase().IsOpen();
    }
    const bool unknown = reads.Failed() || !open;
    int64_t newest = 0;
    for (const TFolder& folder : folders)
        newest = std::max(newest, folder.Written.value_or(0));
    std::optional<int64_t> age;
    {
        const std::lock_guard guard(ExpiryMutex);
        if (AgeClock) {
            // The part of a second left over counts the next time.
            const auto passed = std::chrono::duration_cast<std::chrono::seconds>(platform::TClock::now() - AgeSetAt);
            age = *AgeClock + passed.count();
            AgeSetAt += passed;
        } else if (!unknown) {
            age = ReadSeconds(std::string_view(text)).value_or(0);
            AgeSetAt = platform::TClock::now();
        }
        if (!age)
            return std::nullopt;
        AgeClock = age = std::max(*age, newest);
    }
    const auto lock = Context.GetDatabase().Lock();
    Context.GetConfig().SetValue(TSQLConfig::StateSection, AgeClockKey, std::to_string(*age));
    return age;
}

/// Now, but never later than the time that the last housekeeping counted to, plus the time that this program has seen
/// pass since, plus a day for a backup of a new day: so a clock ahead, and the backups it writes, move the ages on by
/// no more than two days a day. What a clock behind wrote is kept by its record of the age clock. A machine that was
/// off for a week expires its backups a week later, catching up a day a day. Nothing when there has never been a
/// backup, or its record cannot be read.
std::optional<xtime> TBackups::GetExpiryDate(bool newDay, const std::optional<xtime>& newestBefore) {
    // Read and written outside the mutex, which comes after the database's lock.
    const SQLite::TReadWatch reads;
    const std::optional<xtime> stored = GetStoredExpiryClock();
    // A failed read is no missing record: the first backup's would let a clock ahead expire everything.
    const bool unknown = reads.Failed() || (!stored && !IsDatabaseOpen());
    const xtime now = xtime::Now();
    std::optional<xtime> date;
    {
        const std::lock_guard guard(ExpiryMutex);
        std::optional<xtime> allowed;
        if (ExpiryClock) {
            const auto passed = std::chrono::duration_cast<std::chrono::seconds>(platform::TClock::now() - ExpirySetAt);
            allowed = Later(*ExpiryClock, passed);
        } else if (unknown) {
            allowed = std::nullopt;
        } else if (stored) {
            allowed = stored;
        } else if (newestBefore) {
            allowed = Later(*newestBefore, std::chrono::seconds(SecondsPerDay));
            newDay = false;
        }
        if (allowed) {
            if (newDay)
                allowed = Later(*allowed, std::chrono::seconds(SecondsPerDay));
            date = std::min(now, *allowed);
            ExpiryClock = date;
            ExpirySetAt = platform::TClock::now();
        }
    }
    if (!date) {
        if (unknown)
            Context.GetLog().Log("backup: the record of the ages cannot be read; nothing is expired", TLevel::Warning);
        else
            Context.GetLog().Log("backup: nothing is expired before a first backup has been written", TLevel::Routine);
        return std::nullopt;
    }
    {
        const auto lock = Context.GetDatabase().Lock();
        Context.GetConfig().SetValue(TSQLConfig::StateSection, ExpiryClockKey, date->Format(LastBackupFormat));
    }
    if (date->TotalDays() < now.TotalDays()) {
        Context.GetLog().Log(
            Concat("backup: the clock says ", now.Format("%Y-%m-%d"), ", more than has passed since ",
                   "the backups before: nothing is expired by a date later than ", date->Format("%Y-%m-%d")),
            TLevel::Warning);
    }
    return date;
}

bool TBackups::IsDatabaseOpen() const {
    const auto lock = Context.GetDatabase().Lock();
    return Context.GetDatabase().IsOpen();
}

std::optional<xtime> TBackups::GetStoredExpiryClock() const {
    const auto lock = Context.GetDatabase().Lock();
    xtime stored;
    if (!stored.ParseWhole(Context.GetConfig().GetText(TSQLConfig::StateSection, ExpiryClockKey), "YYYYMMDDhhmmss"))
        return std::nullopt;
    return stored;
}

}  // namespace orvan
