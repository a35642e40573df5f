#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/time/xtime.h"
#include "platform/clock.h"

namespace orvan {

class TInstanceContext;

/// The dated folders under "logs/", each with "data.zip" and "log.zip". A folder appears whole or not at all.
class TBackups {
public:
    using TCancelled = std::function<bool()>;

    explicit TBackups(TInstanceContext& context) : Context(context) {}

    /// Writes a backup, takes the archived lines out of the main log, and ends with the housekeeping. Unless forced it
    /// needs System/DailyBackup and no backup of today, which the stored time of the last one tells: one written while
    /// the clock was ahead does not count. A forced one within five minutes of the last is not written, which the log
    /// says. A failure raises an alert and removes nothing.
    ///
    /// It may take minutes, and gives up soon after `cancelled` says true. One thread at a time, holding no lock.
    void DailyBackup(bool force, const TCancelled& cancelled);
    /// Why a backup forced now would not be written, as DailyBackup logs it; empty when it would be. Thread-safe.
    std::string GetForcedBackupRefusal() const;

    /// Deletes the backups and error rows that are older than System/KeepBackupDays, and the analysis pack. Ages count
    /// to today, but never further than the time this program has seen pass allows (see GetExpiryDate), the two
    /// newest backups stay whatever their dates, and a backup that holds the age clock of its write stays until that
    /// clock has moved KeepBackupDays on, with the error rows of its days: a clock ahead or behind deletes nothing that
    /// is real. Thread-safe.
    void Housekeeping();

private:
    struct TFolder {
        std::string Path;
        xtime Date;   // its midnight
        int64_t Day;  // as xtime::TotalDays
        int Number;   // of the backups of that day, from 1
        // Read by ReadAgeRecords: the age clock at its write, nothing for a folder that has no record, and
        // Unreadable for one whose record cannot be read or makes no sense.
        std::optional<int64_t> Written;
        bool Unreadable = false;
    };

    std::vector<TFolder> ListFolders() const;
    std::string ChooseFolder() const;
    bool IsDue() const;
    bool IsDoneToday() const;
    std::optional<std::pair<xtime, bool>> ReadLastBackup() const;
    std::optional<xtime> GetLastBackup() const;
    bool IsLastBackupAhead() const;
    void RecordBackup();
    std::optional<xtime> GetNewestBackup() const;
    /// `newestBefore` counts only for the first housekeeping of an installation.
    std::optional<xtime> GetExpiryDate(bool newDay, const std::optional<xtime>& newestBefore);
    std::optional<xtime> GetStoredExpiryClock() const;
    void ReadAgeRecords(std::vector<TFolder>& folders) const;
    /// Seconds that this program has seen pass, over all its runs; nothing when its record cannot be read.
    std::optional<int64_t> GetAgeClock(const std::vector<TFolder>& folders);
    bool IsDatabaseOpen() const;
    void Housekeeping(bool newDay, const std::optional<xtime>& newestBefore);
    std::optional<uint32_t> GetKeepDays() const;

    // These throw the reason for a failure.
    std::string WriteBackup(const TCancelled& cancelled);
    void ArchiveDatabase(const std::string& directory, const TCancelled& cancelled);

    TInstanceContext& Context;
    platform::TClock::time_point NotBefore;  // when an unforced backup may be tried again
    // Of this run; NeverWritten before the first.
    static constexpr platform::TClock::time_point NeverWritten = platform::TClock::time_point::min();
    std::atomic<platform::TClock::time_point> LastWritten{NeverWritten};

    std::mutex ExpiryMutex;                    // a leaf
    std::optional<xtime> ExpiryClock;          // guarded by ExpiryMutex: what the last housekeeping counted to
    platform::TClock::time_point ExpirySetAt;  // guarded by ExpiryMutex
    std::optional<int64_t> AgeClock;           // guarded by ExpiryMutex: as GetAgeClock last gave it
    platform::TClock::time_point AgeSetAt;     // guarded by ExpiryMutex
};

}  // namespace orvan
