/*
 * Stores guests and rooms in two SQLite tables and answers reads from an in-memory copy when that
 * copy is up to date. A read takes the database lock, asks UsableCache and falls back to SQL when
 * it gets null. A write goes to the database first and hands Follow the same change for the cache,
 * which is applied after the commit. Until then the cache is passed over, so a transaction reads
 * its own changes from the tables. SetCacheEnabled drops the cache and has BuildCache fill a new
 * one from the tables.
 */
#include "db/inhouse_rows.h"

#include "base/text/xstream.h"
#include "db/schema.h"
#include "db/table_support.h"

namespace orvan {
namespace {

// Both take the values of ValuesOf.
constexpr std::string_view InsertGuest =
    "INSERT INTO 'Guests' (ResNo,Client,RoomName,CheckOut,Master,Sequence,Caller,Arrival,Departure,WakeNumber,"
    "WakeUpTime,WakeTries,Flags,DisplayName) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// The numbered parameters let the key, which comes first in ValuesOf, be used last in the WHERE
// clause.
constexpr std::string_view UpdateGuest =
    "UPDATE 'Guests' SET RoomName=?3,CheckOut=?4,Master=?5,Sequence=?6,Caller=?7,Arrival=?8,Departure=?9,"
    "WakeNumber=?10,WakeUpTime=?11,WakeTries=?12,Flags=?13,DisplayName=?14 WHERE ResNo=?1 AND Client=?2";

// Fills the cache and also serves AllGuests without it, so both leave out the rows with
// reservation number 0 and share one order.
constexpr std::string_view SelectAllGuests = "SELECT * FROM 'Guests' WHERE ResNo!=0 ORDER BY ResNo,Client";

SQLite::TSQLValue NullUnless(bool present, SQLite::TSQLValue value) {
    return present ? std::move(value) : SQLite::TSQLValue();
}

SQLite::TSQLValues ValuesOf(const TGuestRow& guest) {
    // The three wake-up columns are NULL together or filled together: with two tries but no time
    // or number, the number is still written as 0 beside them.
    const bool hasWakeup = guest.WakeUpTime.IsValid() || guest.WakeNumber != 0 || guest.WakeTries != 0;
    return {
        Unsigned(guest.ResNo),
        guest.Client,
        guest.RoomName,
        !guest.InHouse,
        guest.Master,
        guest.Sequence,
        guest.Caller,
        NullUnless(guest.Arrival != 0, guest.Arrival),
        NullUnless(guest.Departure != 0, guest.Departure),
        NullUnless(hasWakeup, Unsigned(guest.WakeNumber)),
        NullUnless(hasWakeup, guest.WakeUpTime.Raw()),
        NullUnless(hasWakeup, Unsigned(guest.WakeTries)),
        guest.Flags,
        guest.DisplayName,
    };
}

// The reverse of ValuesOf, including the flip between CheckOut and InHouse. A column added to one
// has to be added to the other, or Save compares against a row that lacks it.
std::vector<TGuestRow> ToGuests(const SQLite::TSQLResult& result) {
    std::vector<TGuestRow> guests;
    for (const auto& row : result) {
        guests.push_back({
            .ResNo = row.Int("ResNo"),
            .Client = row.Int("Client"),
            .RoomName = row.Text("RoomName"),
            .InHouse = !row.Bool("CheckOut"),
            .Master = row.Bool("Master"),
            .Sequence = row.Int("Sequence"),
            .Caller = row.Int("Caller"),
            .Arrival = row.Int("Arrival"),
            .Departure = row.Int("Departure"),
            .WakeNumber = row.Int("WakeNumber"),
            .WakeUpTime = xtime(row.Int64("WakeUpTime")),
            .WakeTries = row.Int("WakeTries"),
            .Flags = row.Text("Flags"),
            .DisplayName = row.Text("DisplayName"),
        });
    }
    return guests;
}

std::vector<TInhouseRoom> ToRooms(const SQLite::TSQLResult& result) {
    std::vector<TInhouseRoom> rooms;
    // Filled by position, so the order here has to follow the members of TInhouseRoom.
    for (const auto& row : result)
        rooms.push_back({row.Int("Client"), row.Text("RoomName"), row.Bool("CheckIn"), row.Int("RoomType")});
    return rooms;
}

// Picks the first row of the client out of rows that share a reservation number or room name.
// Client 0 matches nothing, even if a row holds it.
template <class TRow>
std::optional<TRow> OfClient(int client, std::vector<TRow> rows) {
    for (TRow& row : rows) {
        if (client != 0 && row.Client == client)
            return std::move(row);
    }
    return std::nullopt;
}

}  // namespace

// Columns is used both in the index and in the search for duplicates, which also splits it at the
// commas to label the values in its alert.
struct TInhouseRows::TIndex {
    std::string_view Name;
    std::string_view Table;
    std::string_view Columns;
    bool Unique;
};

// Fails only when a table cannot be made. An index that cannot be made is logged or raises an
// alert, and the result is still true.
bool TInhouseRows::CreateTables() {
    static constexpr TIndex Indexes[] = {
        {"Rooms.idx", "Rooms", "Client,RoomName", true},
        {"Rooms.RoomName.idx", "Rooms", "RoomName,Client", false},
        {"Guests.ResNo.idx", "Guests", "ResNo,Client", true},
        {"Guests.RoomName.idx", "Guests", "RoomName,Client", false},
    };
    if (!Database.CreateTable("Rooms", Schema::Rooms) || !Database.CreateTable("Guests", Schema::Guests))
        return false;
    for (const TIndex& index : Indexes)
        CreateIndex(index);
    return true;
}

/// An older file may hold a row twice, which a unique index refuses. The tables serve without the index, and
/// whoever cleans them up learns which rows to look at.
void TInhouseRows::CreateIndex(const TIndex& index) {
    // SQLite's primary result code for a violated constraint.
    constexpr int ConstraintFailed = 19;
    // The first entry gives CREATE UNIQUE INDEX IF NOT EXISTS 'Rooms.idx' ON
    // 'Rooms'(Client,RoomName). The quotes are needed because of the dot in the name, which would
    // otherwise separate a schema from an index.
    const std::string sql = Concat("CREATE ", index.Unique ? "UNIQUE " : "", "INDEX IF NOT EXISTS '", index.Name,
                                   "' ON '", index.Table, "'(", index.Columns, ")");
    SQLite::TSQLStatus status;
    {
        // Its own transaction, so that a failure undoes nothing else.
        auto transaction = Database.BeginTransaction();
        status = Database.Execute(sql);
        if (status && transaction.Commit())
            return;
        // Asked of the transaction, because after a failed commit the status of the statement
        // itself still says success.
        status = transaction.Status();
    }
    // An extended result code keeps the primary one in its low byte: 2067, for a unique
    // constraint, is 8 * 256 + 19 and so leaves 19.
    if (index.Unique && (status.Code & 0xff) == ConstraintFailed)
        ReportDuplicates(index);
    else
        Log(Concat("database: the index ", index.Name, " cannot be made: ", status.Error));
}

void TInhouseRows::ReportDuplicates(const TIndex& index) {
    constexpr int MostRowsNamed = 10;
    const auto lock = Database.Lock();
    // The name is noted before the rows are read, so an index raises no second alert even when the
    // first could not list the rows.
    if (!ReportedIndexes.insert(index.Name).second)
        return;
    // Asks for one row more than is named: an eleventh is not listed but shows that there are
    // more.
    const auto duplicates =
        Database.Read(Concat("SELECT ", index.Columns, ",count(*) FROM '", index.Table, "' GROUP BY ", index.Columns,
                             " HAVING count(*)>1 ORDER BY ", index.Columns, " LIMIT ", MostRowsNamed + 1));
    const std::vector<xstring> columns = xstring(index.Columns).Split(",");
    xstring rows;
    int listed = 0;
    // A failed read counts as no rows here, and the alert below gives its error instead of a list.
    for (const auto& row : duplicates ? *duplicates : SQLite::TSQLResult()) {
        if (++listed > MostRowsNamed) {
            rows += "; and more";
            break;
        }
        rows += listed == 1 ? "" : "; ";
        for (size_t column = 0; column < columns.size(); ++column)
            rows += Concat(column == 0 ? "" : " ", columns[column], "=", row.Text(column));
        // The count follows the key columns in the SELECT, so its position equals their number. An
        // entry reads, for example, "Client=1 RoomName=101 (2 rows)".
        rows += Concat(" (", row.Text(columns.size()), " rows)");
    }
    Alert(Concat("database: the unique index ", index.Name, " cannot be made, as ", index.Table,
                 " holds these rows more than once: ",
                 !duplicates    ? Concat("(they could not be read: ", duplicates.Status().Error, ")")
                 : rows.empty() ? xstring("(none found)")
                                : rows));
}

// The old cache goes at once, so reads use the tables until a new one is built. Building waits for
// the commit, so that it does not take in rows that a rollback would remove. When switched off,
// BuildCache returns without building.
void TInhouseRows::SetCacheEnabled(bool on) {
    const auto lock = Database.Lock();
    CacheEnabled = on;
    Cache.reset();
    Database.AfterCommit([this] { BuildCache(); });
}

// If a read fails, Cache stays as it was; after SetCacheEnabled that means none, and reads keep
// going to the tables.
void TInhouseRows::BuildCache() {
    if (!CacheEnabled || !Database.IsOpen())
        return;
    Log("database build inhouse cache (rooms)");
    const auto rooms = Database.Read("SELECT * FROM 'Rooms' WHERE RoomName NOT NULL");
    Log("database build inhouse cache (reservations)");
    const auto guests = Database.Read(SelectAllGuests);
    // An empty cache would answer that the hotel is empty.
    if (!rooms || !guests)
        return;

    // Filled aside and moved into place at the end, so Cache does not hold a partly loaded state.
    TInhouseCache cache;
    for (const TInhouseRoom& room : ToRooms(*rooms))
        cache.Put(room);
    for (const TGuestRow& guest : ToGuests(*guests))
        cache.Put(guest);
    Cache = std::move(cache);
}

bool TInhouseRows::IsCacheEnabled() const {
    const auto lock = Database.Lock();
    return CacheEnabled;
}

// Counts what the cache holds even while uncommitted changes keep UsableCache from offering it.
size_t TInhouseRows::CachedGuests() const {
    const auto lock = Database.Lock();
    return Cache ? Cache->GuestCount() : 0;
}

size_t TInhouseRows::CachedRooms() const {
    const auto lock = Database.Lock();
    return Cache ? Cache->RoomCount() : 0;
}

// Call with the database lock held, and keep it for as long as the pointer is used: a commit may
// change the cache and SetCacheEnabled may destroy it.
const TInhouseCache* TInhouseRows::UsableCache() const {
    return Cache && UncommittedChanges == 0 && Database.IsOpen() ? &*Cache : nullptr;
}

// Passes `written` through and, after a successful write, queues the matching change. Each write
// counts by itself: two saves in one transaction raise UncommittedChanges to 2, and the cache
// serves again only when both have been settled. A rollback just lowers the count, since the cache
// was not touched.
bool TInhouseRows::Follow(bool written, std::function<void(TInhouseCache&)> change) {
    if (!written || !Cache)
        return written;
    ++UncommittedChanges;
    Database.AfterRollback([this] { --UncommittedChanges; });
    Database.AfterCommit([this, change = std::move(change)] {
        // The cache may have been dropped by SetCacheEnabled since the write; the count still has
        // to go down.
        if (Cache)
            change(*Cache);
        --UncommittedChanges;
    });
    return true;
}

// The result has two layers: the TRead tells whether reading worked, the optional inside it
// whether there is such a guest. Save relies on the difference.
TInhouseRows::TRead<std::optional<TGuestRow>> TInhouseRows::FindGuest(int client, int resNo) const {
    return GuestsWithResNo(resNo).Then([client](auto guests) { return OfClient(client, std::move(guests)); });
}

TInhouseRows::TRead<std::vector<TGuestRow>> TInhouseRows::GuestsWithResNo(int resNo) const {
    // No reservation has the number 0, so this is an empty answer and not a failure.
    if (resNo == 0)
        return std::vector<TGuestRow>();
    const auto lock = Database.Lock();
    if (const auto* cache = UsableCache())
        return cache->GuestsWithResNo(resNo);
    // Bound through Unsigned because ValuesOf stores the number that way; the two have to agree
    // for a row to be found.
    return Database.Read("SELECT * FROM 'Guests' WHERE ResNo=? ORDER BY Client", Unsigned(resNo)).Then(ToGuests);
}

TInhouseRows::TRead<std::vector<TGuestRow>> TInhouseRows::GuestsInRoom(std::string_view room) const {
    if (room.empty())
        return std::vector<TGuestRow>();
    const auto lock = Database.Lock();
    if (const auto* cache = UsableCache())
        return cache->GuestsInRoom(room);
    return Database.Read("SELECT * FROM 'Guests' WHERE RoomName=? AND ResNo!=0 ORDER BY ResNo,Client", room)
        .Then(ToGuests);
}

TInhouseRows::TRead<std::vector<TGuestRow>> TInhouseRows::AllGuests() const {
    const auto lock = Database.Lock();
    if (const auto* cache = UsableCache())
        return cache->AllGuests();
    return Database.Read(SelectAllGuests).Then(ToGuests);
}

TInhouseRows::TRead<std::optional<TInhouseRoom>> TInhouseRows::FindRoom(int client, std::string_view room) const {
    return RoomsNamed(room).Then([client](auto rooms) { return OfClient(client, std::move(rooms)); });
}

TInhouseRows::TRead<std::vector<TInhouseRoom>> TInhouseRows::RoomsNamed(std::string_view room) const {
    if (room.empty())
        return std::vector<TInhouseRoom>();
    const auto lock = Database.Lock();
    if (const auto* cache = UsableCache())
        return cache->RoomsNamed(room);
    return Database.Read("SELECT * FROM 'Rooms' WHERE RoomName=? ORDER BY Client", room).Then(ToRooms);
}

// Unlike FindRoom, this treats client 0 as a number like the others.
TInhouseRows::TRead<std::vector<TInhouseRoom>> TInhouseRows::RoomsOfClient(int client) const {
    const auto lock = Database.Lock();
    if (const auto* cache = UsableCache())
        return cache->RoomsOfClient(client);
    return Database.Read("SELECT * FROM 'Rooms' WHERE Client=? ORDER BY RoomName", client).Then(ToRooms);
}

// The lock spans lookup and write, so the choice between UPDATE and INSERT still holds when the
// statement runs. FindGuest takes it again, so it has to allow nested locking by one thread.
bool TInhouseRows::Save(const TGuestRow& guest) {
    const auto lock = Database.Lock();
    const auto stored = FindGuest(guest.Client, guest.ResNo);
    if (!stored)
        return false;
    // A missing row is an empty optional and equals no guest, so it goes on to the INSERT. An
    // unchanged row is not written, which also leaves the cache in use.
    if (*stored == guest)
        return true;
    const auto status = Database.GetConnection().ExecuteWith(*stored ? UpdateGuest : InsertGuest, ValuesOf(guest));
    // The guest is captured by value, as the change may run at a commit long after the caller's
    // object is gone.
    return Follow(status.Ok(), [guest](TInhouseCache& cache) { cache.Put(guest); });
}

bool TInhouseRows::Save(const TInhouseRoom& room) {
    const auto lock = Database.Lock();
    const auto stored = FindRoom(room.Client, room.RoomName);
    if (!stored)
        return false;
    if (*stored == room)
        return true;
    // Both statements take the same four values in the same order. RoomState is set to 0 for a new
    // room only; an update leaves it alone.
    const auto sql = *stored ? "UPDATE 'Rooms' SET CheckIn=?3,RoomType=?4 WHERE Client=?1 AND RoomName=?2"
                             : "INSERT INTO 'Rooms' (Client,RoomName,CheckIn,RoomType,RoomState) VALUES (?,?,?,?,0)";
    const auto status = Database.Execute(sql, room.Client, room.RoomName, room.CheckIn, room.RoomType);
    return Follow(status.Ok(), [room](TInhouseCache& cache) { cache.Put(room); });
}

// An unknown room counts as success and is not created; false means that reading or writing
// failed.
bool TInhouseRows::SetRoomCheckIn(int client, std::string_view room, bool checkIn) {
    const auto lock = Database.Lock();
    auto row = FindRoom(client, room);
    if (!row)
        return false;
    if (!*row)
        return true;
    std::optional<TInhouseRoom> found = *std::move(row);
    found->CheckIn = checkIn;
    // Writes nothing if the room already had this state, since Save compares it with the stored
    // row.
    return Save(*found);
}

bool TInhouseRows::DeleteDepartedGuests() {
    const auto lock = Database.Lock();
    // The cache has to drop the same rows as the statement: CheckOut is stored as the opposite of
    // InHouse.
    return Follow(Database.Execute("DELETE FROM 'Guests' WHERE CheckOut!=0").Ok(),
                  &TInhouseCache::RemoveDepartedGuests);
}

bool TInhouseRows::DeleteRoom(int client, std::string_view room) {
    const auto lock = Database.Lock();
    const auto status = Database.Execute("DELETE FROM 'Rooms' WHERE Client=? AND RoomName=?", client, room);
    // The name is copied, because the view may no longer be valid when the commit runs the change.
    return Follow(status.Ok(),
                  [client, name = xstring(room)](TInhouseCache& cache) { cache.RemoveRoom(client, name); });
}

bool TInhouseRows::DeleteAll() {
    const auto lock = Database.Lock();
    const auto status = Database.Execute("DELETE FROM 'Guests'; DELETE FROM 'Rooms';");
    // Empties the cache but keeps it in place, so after the commit it goes on serving and rightly
    // reports no rows.
    return Follow(status.Ok(), [](TInhouseCache& cache) { cache = {}; });
}

}  // namespace orvan
