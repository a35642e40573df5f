#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "db/inhouse_cache.h"
#include "sql/read.h"

namespace orvan {

class TSQLBase;

/// The rows of "Guests" and "Rooms", read from the cache where that is possible. Thread-safe through the database
/// lock. Hold a transaction from reading a row to writing it back: a statement that fails here fails that transaction.
///
/// The cache takes a change only when the outermost transaction has been committed. Until that transaction ends, reads
/// go to the tables, so the writer sees its own work and a rollback leaves nothing to undo.
class TInhouseRows {
public:
    using TLogLine = std::function<void(std::string_view)>;

    /// `alert` gets what an operator must mend.
    TInhouseRows(TSQLBase& database, TLogLine log, TLogLine alert)
        : Database(database), Log(std::move(log)), Alert(std::move(alert)) {}

    /// False when a table could not be created. An index that cannot be made is left out: a unique one that rows
    /// already break is raised once, with those rows, as an alert.
    bool CreateTables();

    /// Drops the cache and, when switched on and the database is open, builds it anew from committed rows.
    void SetCacheEnabled(bool on);
    bool IsCacheEnabled() const;
    size_t CachedGuests() const;
    size_t CachedRooms() const;

    template <class T>
    using TRead = SQLite::TRead<T>;

    // Guests in house and departed, by reservation number and then client. Client and reservation 0 find nothing.
    // A read gives its rows, or the failure of the table, never nothing for a failure.

    TRead<std::optional<TGuestRow>> FindGuest(int client, int resNo) const;
    TRead<std::vector<TGuestRow>> GuestsWithResNo(int resNo) const;
    TRead<std::vector<TGuestRow>> GuestsInRoom(std::string_view room) const;
    TRead<std::vector<TGuestRow>> AllGuests() const;

    // Rooms, by name and then client.

    TRead<std::optional<TInhouseRoom>> FindRoom(int client, std::string_view room) const;
    TRead<std::vector<TInhouseRoom>> RoomsNamed(std::string_view room) const;
    TRead<std::vector<TInhouseRoom>> RoomsOfClient(int client) const;

    /// Adds the row or updates the one with its key. No statement runs when nothing would change, and none when the
    /// stored row cannot be read: that is a failure.
    bool Save(const TGuestRow& guest);
    bool Save(const TInhouseRoom& room);
    /// Adds no room.
    bool SetRoomCheckIn(int client, std::string_view room, bool checkIn);

    bool DeleteDepartedGuests();
    bool DeleteRoom(int client, std::string_view room);
    bool DeleteAll();

private:
    struct TIndex;

    void CreateIndex(const TIndex& index);
    void ReportDuplicates(const TIndex& index);
    void BuildCache();
    /// Null while the cache is off or behind the tables.
    const TInhouseCache* UsableCache() const;
    /// If the tables have taken a change, has the cache follow at the commit. Returns `written`.
    bool Follow(bool written, std::function<void(TInhouseCache&)> change);

    TSQLBase& Database;
    const TLogLine Log;
    const TLogLine Alert;
    // All guarded by the database lock.
    std::set<std::string_view> ReportedIndexes;
    bool CacheEnabled = false;
    std::optional<TInhouseCache> Cache;
    int UncommittedChanges = 0;
};

}  // namespace orvan
