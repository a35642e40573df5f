// The in-house state as a whole, and its rooms.

#include "db/sql_inhouse_state.h"

#include "db/inhouse_rows.h"
#include "db/table_support.h"

namespace orvan {

// Hooks is declared before Rows in the class, so Hooks.Log and Hooks.Alert are already in place
// when Rows is built from them. Swapping the two members would hand over callbacks that do not
// exist yet.
TSQLInhouseState::TSQLInhouseState(TSQLBase& main, TInhouseHooks hooks)
    : TSQLBase(&main), Hooks(std::move(hooks)), Rows(std::make_unique<TInhouseRows>(*this, Hooks.Log, Hooks.Alert)) {
    CreateTables();
}

// Defined here because the header only forward-declares TInhouseRows, and the unique_ptr needs the
// complete type to delete it.
TSQLInhouseState::~TSQLInhouseState() = default;

bool TSQLInhouseState::CreateTables() {
    auto transaction = BeginTransaction();
    // The template is cleared before the tables are tried, so it is forgotten even when a later
    // step fails.
    DisplayTemplate.clear();
    return Rows->CreateTables() && CreateDetailTables() && Execute("DROP TABLE IF EXISTS 'Inhouse'") &&
           transaction.Commit();
}

bool TSQLInhouseState::Clear() {
    auto transaction = BeginTransaction();
    // Commit comes last in the chain, so one failed step leaves all the rows in place. The bill
    // table exists only after a first bill line, hence the separate call for it.
    return Rows->DeleteAll() && Execute("DELETE FROM 'Extensions'; DELETE FROM 'Guests.Messages';") &&
           ExecuteIfPresent(*this, "Guests.Invoice", "DELETE FROM 'Guests.Invoice'") && transaction.Commit();
}

void TSQLInhouseState::SetCacheEnabled(bool on) {
    Rows->SetCacheEnabled(on);
}

bool TSQLInhouseState::IsCacheEnabled() const {
    return Rows->IsCacheEnabled();
}

int TSQLInhouseState::GetRoomCacheSize() const {
    return static_cast<int>(Rows->CachedRooms());
}

int TSQLInhouseState::GetGuestCacheSize() const {
    return static_cast<int>(Rows->CachedGuests());
}

void TSQLInhouseState::SetDisplayTemplate(std::string_view displayTemplate) {
    const auto lock = Lock();
    DisplayTemplate = xstring(displayTemplate);
}

void TSQLInhouseState::SetPlusFlags(std::string_view codes) {
    const auto lock = Lock();
    PlusFlags = xstring(codes);
}

xstring TSQLInhouseState::GetPlusFlags() const {
    // The copy is made while the lock is still held, so a concurrent SetPlusFlags cannot change
    // the text halfway.
    const auto lock = Lock();
    return PlusFlags;
}

bool TSQLInhouseState::WriteRoom(int client, std::string_view room, int roomType, bool checkIn) {
    // Nothing is stored for such a key, yet on an open database this counts as success: client 0
    // with room "101" gives true and adds no row.
    if (client == 0 || room.empty())
        return IsOpen();
    return Rows->Save(TInhouseRoom{.Client = client, .RoomName = room, .CheckIn = checkIn, .RoomType = roomType});
}

bool TSQLInhouseState::SetRoomCheckIn(int client, std::string_view room, bool checkIn) {
    auto transaction = BeginTransaction();
    return Rows->SetRoomCheckIn(client, room, checkIn) && transaction.Commit();
}

bool TSQLInhouseState::DeleteRoom(int client, std::string_view room) {
    return Rows->DeleteRoom(client, room);
}

SQLite::TRead<bool> TSQLInhouseState::GetRoomCheckIn(int client, std::string_view room) const {
    // An unknown room and a known one without check-in both give false.
    return Rows->FindRoom(client, room).Then([](const std::optional<TInhouseRoom>& found) {
        return found && found->CheckIn;
    });
}

SQLite::TRead<int> TSQLInhouseState::GetRoomType(int client, std::string_view room) const {
    return Rows->FindRoom(client, room).Then([](const std::optional<TInhouseRoom>& found) {
        return found ? found->RoomType : 0;
    });
}

SQLite::TRead<std::optional<TClientRoom>> TSQLInhouseState::GetRoomClient(std::string_view room) const {
    return Rows->RoomsNamed(room).Then([room](const std::vector<TInhouseRoom>& rooms) {
        // The promise of the lowest client rests on RoomsNamed listing lower clients first: if 3
        // and 7 both have a "101", the front is that of 3.
        return rooms.empty() ? std::nullopt : std::optional(TClientRoom{rooms.front().Client, room});
    });
}

SQLite::TRead<std::vector<xstring>> TSQLInhouseState::ListRooms(int client) const {
    // Taken by value so that the names can be moved out. They keep the order of RoomsOfClient.
    return Rows->RoomsOfClient(client).Then([](std::vector<TInhouseRoom> rooms) {
        std::vector<xstring> names;
        for (TInhouseRoom& room : rooms)
            names.push_back(std::move(room.RoomName));
        return names;
    });
}

}  // namespace orvan
