/*
 * Creates the mapping tables and answers lookups between device and PMS names and codes. The
 * tables made at construction each start with a default row, while the two room tables are made on
 * request. Room lookups therefore check first whether their table exists, and tell a missing
 * table, which has a plain answer, from a failed read, which is passed on to the caller.
 */
#include "db/sql_mappings.h"

#include "db/schema.h"
#include "db/table_support.h"

namespace orvan {
namespace {

// The SQL below spells these names out again, so a renamed table must be changed in both places.
constexpr std::string_view RoomTable = "Mappings.Room";
constexpr std::string_view TreatmentTable = "Rooms.Treatments";

// While the default device row is untouched, this is what GetDeviceTaa gives for a device without
// a row of its own.
constexpr int DefaultTaa = 9999;
constexpr int DefaultPayment = 999;
constexpr int DefaultCashRegister = 99;

/// Whether the table (or a view in its place) is there. A schema that cannot be read is no answer that it is not.
SQLite::TRead<bool> HasTable(const TSQLBase& database, std::string_view table) {
    return database.Read("SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name=? LIMIT 1", table)
        .Then([](const SQLite::TSQLResult& rows) { return !rows.Empty(); });
}

/// A mapping that cannot be read is no answer that the room is not mapped. The table is made when the first mapping
/// is, so no table maps no room.
SQLite::TRead<xstring> MapRoom(const TSQLBase& database, std::string_view sql, std::string_view room) {
    // Two different tests follow: !exists means the schema could not be read, !*exists means it
    // was read and has no such table. Querying a missing table would turn an unmapped room into an
    // error.
    const auto exists = HasTable(database, RoomTable);
    if (!exists)
        return exists.Failure();
    if (!*exists)
        return xstring(room);
    // The statement must take the room as its one parameter and select the translated name first.
    // With "101" mapped to "2101" the result is "2101"; without a row it is "101" again.
    return database.Read(sql, room).Then([room](const SQLite::TSQLResult& rows) {
        const auto row = rows.First();
        return row ? xstring(row.Text(0)) : xstring(room);
    });
}

}  // namespace

TSQLMappings::TSQLMappings(TSQLBase& main) : TSQLBase(&main) {
    CreateTables();
}

bool TSQLMappings::CreateTables() {
    auto transaction = BeginTransaction();
    // The zero keys mark the default rows; GetDeviceTaa falls back on the one with Device 0. All
    // the tables share one transaction, so a failure in any of them keeps none of the new ones.
    return CreateTableWithRows("Mappings.Device", Schema::DeviceMappings, {{0, DefaultTaa, "Default TAA"}}) &&
           CreateTableWithRows("Mappings.ProductGroup", Schema::ProductGroupMappings,
                               {{0, 0, 0, 0, 0, 0, DefaultTaa, "Default TAA"}}) &&
           CreateTableWithRows("Mappings.Payment", Schema::PaymentMappings,
                               {{0, 0, 0, 0, DefaultPayment, "Default Payment"}}) &&
           CreateTableWithRows("Mappings.CashRegister", Schema::CashRegisterMappings,
                               {{0, 0, 0, DefaultCashRegister, "Default CashRegister"}}) &&
           Execute("DROP TABLE IF EXISTS 'Mappings.LanguageCode'") && transaction.Commit();
}

bool TSQLMappings::CreateRoomMappingTable() {
    // Rooms are looked up in both directions, hence an index for each column. No default row is
    // added, as a room that is not found keeps its name.
    return CreateTable(RoomTable, Schema::RoomMappings) &&
           Execute(
               "CREATE INDEX IF NOT EXISTS 'Mappings.Room.DeviceRoom.idx' ON 'Mappings.Room'(DeviceRoom);"
               "CREATE INDEX IF NOT EXISTS 'Mappings.Room.VantorRoom.idx' ON 'Mappings.Room'(VantorRoom);");
}

bool TSQLMappings::CreateRoomTreatmentTable() {
    return CreateTable(TreatmentTable, Schema::RoomTreatments) &&
           Execute("CREATE INDEX IF NOT EXISTS 'Rooms.Treatments.idx' ON 'Rooms.Treatments'(VantorRoom)");
}

SQLite::TRead<xstring> TSQLMappings::GetDeviceRoom(std::string_view vantorRoom) const {
    return MapRoom(*this, "SELECT DeviceRoom FROM 'Mappings.Room' WHERE VantorRoom=? LIMIT 1", vantorRoom);
}

SQLite::TRead<xstring> TSQLMappings::GetVantorRoom(std::string_view deviceRoom) const {
    return MapRoom(*this, "SELECT VantorRoom FROM 'Mappings.Room' WHERE DeviceRoom=? LIMIT 1", deviceRoom);
}

SQLite::TRead<std::optional<bool>> TSQLMappings::GetRoomTreatment(std::string_view vantorRoom) const {
    // Answered without touching the database, so an empty name never gives a failure.
    if (vantorRoom.empty())
        return std::optional<bool>();
    const auto exists = orvan::HasTable(*this, TreatmentTable);
    if (!exists)
        return exists.Failure();
    if (!*exists)
        return std::optional<bool>();
    return Read("SELECT IsRoom FROM 'Rooms.Treatments' WHERE VantorRoom=? LIMIT 1", vantorRoom)
        .Then([](const SQLite::TSQLResult& rows) {
            const auto row = rows.First();
            // A stored false stays distinct from no row at all: the first says the name is no real
            // room, the second leaves it open.
            return row ? std::optional(row.Bool(0)) : std::nullopt;
        });
}

SQLite::TRead<int> TSQLMappings::GetDeviceTaa(int device) const {
    // Fetches the device's own row and the default together, and the descending order puts the
    // default last. If device 7 has 1200 and the default is 9999, 7 gives 1200 and an unlisted 8
    // gives 9999. Among duplicate rows of a device, the lowest rowid wins.
    constexpr std::string_view sql =
        "SELECT TAA FROM 'Mappings.Device' WHERE Device IN (?,0) ORDER BY Device DESC,rowid LIMIT 1";
    return Read(sql, Unsigned(device)).Then([](const SQLite::TSQLResult& rows) { return rows.First().Int(0); });
}

}  // namespace orvan
