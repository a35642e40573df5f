// The guests of the in-house state: their stays, their flags and their wake-up calls.

#include <algorithm>
#include <tuple>

#include "db/inhouse_rows.h"
#include "db/sql_inhouse_state.h"
#include "db/table_support.h"
#include "model/guest_flags.h"

namespace orvan {
namespace {

using TGuestRows = std::vector<TGuestRow>;
template <class T>
using TRead = SQLite::TRead<T>;

TGuestRows InHouse(TGuestRows guests) {
    std::erase_if(guests, [](const TGuestRow& guest) { return !guest.InHouse; });
    return guests;
}

// Guests in house at one of the given clients. An empty list of clients leaves nobody; it does not
// mean all clients.
TGuestRows InHouseAt(std::span<const int> clients, TGuestRows guests) {
    std::erase_if(guests, [&](const TGuestRow& guest) { return std::ranges::count(clients, guest.Client) == 0; });
    return InHouse(std::move(guests));
}

// The lookup goes by room name alone, and two clients may both have a room "101", so the guests of
// other clients have to be dropped afterwards.
TRead<TGuestRows> Occupants(const TInhouseRows& rows, int client, std::string_view room) {
    return rows.GuestsInRoom(room).Then([client](TGuestRows guests) { return InHouseAt({&client, 1}, guests); });
}

// Stable, so guests who share a room stay in the order in which they were read.
TGuestRows ByRoomName(TGuestRows guests) {
    std::ranges::stable_sort(guests, {}, &TGuestRow::RoomName);
    return guests;
}

TReservation ToReservation(const TGuestRow& guest) {
    return {.ResNo = guest.ResNo, .Client = guest.Client, .Sequence = guest.Sequence};
}

std::vector<TReservation> ToReservations(const TGuestRows& guests) {
    std::vector<TReservation> reservations;
    std::ranges::transform(guests, std::back_inserter(reservations), ToReservation);
    return reservations;
}

TReservationData ToReservationData(const TGuestRow& guest) {
    TReservationData data{ToReservation(guest)};
    data.RoomName = guest.RoomName;
    data.DisplayName = guest.DisplayName;
    data.InHouse = guest.InHouse;
    data.Master = guest.Master;
    data.WakeTries = guest.WakeTries;
    data.WakeNumber = guest.WakeNumber;
    data.WakeUpTime = guest.WakeUpTime;
    data.Caller = guest.Caller;
    data.Flags = TXmlFlags(guest.Flags);
    return data;
}

// Filled by position: WakeTries comes before ResNo, as in TGuestWakeup. A swap of two numbers
// could compile unnoticed.
TGuestWakeup ToWakeup(const TGuestRow& guest) {
    return {guest.Client, guest.WakeTries, guest.ResNo, guest.WakeNumber, guest.WakeUpTime};
}

// Client and ResNo are left alone, since they identify the row that is saved.
void SetWakeup(TGuestRow& guest, const TGuestWakeup& wakeup) {
    guest.WakeNumber = wakeup.WakeNumber;
    guest.WakeUpTime = wakeup.WakeUpTime;
    guest.WakeTries = wakeup.WakeTries;
}

// Describes the row as it is at the moment of the call, so it has to run after the changes that
// the codes should show.
TXmlFlags RoomCodes(const TGuestRow& guest) {
    TXmlFlags codes;
    codes.Add("RM", guest.RoomName);
    codes.AddUInt("RN", Unsigned(guest.ResNo));
    codes.AddInt("GS", guest.Sequence);
    codes.AddInt("PS", guest.Caller);
    return codes;
}

/// Puts a guest into a room, behind those who are there.
void MoveIn(TGuestRow& guest, std::string_view room, const TGuestRows& occupants) {
    guest.RoomName = xstring(room);
    guest.InHouse = true;
    guest.Master = occupants.empty();
    // One above the highest sequence, not the first free one: with 1 and 3 present the new guest
    // gets 4. HandOverRoom picks the lowest, so the longest-standing guest comes first.
    guest.Sequence = occupants.empty() ? 1 : std::ranges::max(occupants, {}, &TGuestRow::Sequence).Sequence + 1;
}

// RoomName and Sequence stay in the row; StoreCheckOut still needs the room's name to hand the
// room over.
void CheckOut(TGuestRow& guest, int caller) {
    guest.InHouse = false;
    guest.Master = false;
    guest.Caller = caller;
}

/// The day of a flag in the form YYYYMMDDhhmm, as the number YYYYMMDD; 0 when it has none.
int DayOf(const TXmlFlags& flags, std::string_view code) {
    constexpr size_t dayLength = 8;
    const xstring value = flags.Get(code);
    return value.size() < dayLength ? 0 : value.Mid(0, dayLength).ToNumber<int>();
}

/// Nobody is forecast while the table does not exist: another program makes it, when it is used at all. A schema that
/// cannot be read is no missing table.
TRead<std::optional<TGuestRow>> FindForecast(const TSQLBase& database, int client, int resNo) {
    constexpr std::string_view sql = "SELECT Flags,DisplayName FROM 'Guests.ForeCast' WHERE ResNo=? AND Client=?";
    if (resNo == 0)
        return std::optional<TGuestRow>();
    const TRead<bool> present = database.HasTable("Guests.ForeCast");
    if (!present)
        return present.Failure();
    if (!*present)
        return std::optional<TGuestRow>();
    // Only these two columns are read; the other fields of the row keep their defaults.
    // SaveForecast writes back no more than the flags, the name and the two days.
    return database.Read(sql, Unsigned(resNo), client).Then([&](const SQLite::TSQLResult& rows) {
        const auto row = rows.First();
        return row ? std::optional(
                         TGuestRow{.ResNo = resNo, .Client = client, .Flags = row.Text(0), .DisplayName = row.Text(1)})
                   : std::nullopt;
    });
}

// Updates only, and succeeds even when no row matches; forecast rows are not created here.
bool SaveForecast(TSQLBase& database, const TGuestRow& guest) {
    constexpr std::string_view sql =
        "UPDATE 'Guests.ForeCast' SET Flags=?,DisplayName=?,Arrival=?,Departure=? WHERE ResNo=? AND Client=?";
    return database
        .Execute(sql, guest.Flags, guest.DisplayName, guest.Arrival, guest.Departure, Unsigned(guest.ResNo),
                 guest.Client)
        .Ok();
}

}  // namespace

// Stores a check-in and tells whether the guest is new in the room, was there already or moved. A
// guest in house in 101 who checks into 102 gives Moved, "-RM" with 101, the codes of the old
// room, and in OtherResNo whoever became master of 101. An empty default result stands for
// failure.
TCheckInResult TSQLInhouseState::StoreCheckIn(int client, std::string_view room, int resNo, int station) {
    auto transaction = BeginTransaction();
    const auto stored = Rows->FindGuest(client, resNo);
    if (!stored)
        return {};
    TGuestRow guest = stored->value_or(TGuestRow{.ResNo = resNo, .Client = client, .RoomName = room});
    guest.Caller = station;
    // Copied after Caller is set, so the codes of the old room also name the station of this
    // check-in.
    const TGuestRow before = guest;

    // Without a client or reservation number nothing is saved, but the codes are still returned,
    // with the kind SameRoom.
    const bool storable = client != 0 && resNo != 0;
    // A repeated check-in into the same room must not go through MoveIn, or the guest would get a
    // new sequence and could lose Master. Only Caller changes then.
    const bool enters = storable && (!guest.InHouse || guest.RoomName != room);
    if (enters) {
        // Read before Save: otherwise the guest would count as an occupant and not become master
        // of an empty room.
        const auto occupants = Occupants(*Rows, client, room);
        if (!occupants)
            return {};
        MoveIn(guest, room, *occupants);
    }
    // Has to precede HandOverRoom, which reads the old room again and would still find the guest
    // there.
    if (storable && !Rows->Save(guest))
        return {};

    TCheckInResult result{.Kind = enters ? TCheckInKind::NewGuest : TCheckInKind::SameRoom, .Codes = RoomCodes(guest)};
    if (enters && guest.Master && !room.empty())
        result.Codes.Add("FG", "1");
    // Entering while in house means that the room differs. A guest who had checked out and returns
    // stays NewGuest, even into another room.
    if (enters && before.InHouse) {
        result.Kind = TCheckInKind::Moved;
        result.Codes.Add("-RM", before.RoomName);
        result.OldRoomCodes = RoomCodes(before);
        result.OtherResNo = HandOverRoom(client, before.RoomName);
    }
    return transaction.Commit() ? result : TCheckInResult();
}

// Nullopt means failure. A guest who is unknown or has already left gives an empty result, so a
// repeated check-out changes nothing and is no error.
std::optional<TCheckOutResult> TSQLInhouseState::StoreCheckOut(int client, int resNo, int station) {
    auto transaction = BeginTransaction();
    TCheckOutResult result;
    auto stored = Rows->FindGuest(client, resNo);
    if (!stored)
        return std::nullopt;
    if (std::optional<TGuestRow> guest = *std::move(stored); guest && guest->InHouse) {
        CheckOut(*guest, station);
        if (!Rows->Save(*guest))
            return std::nullopt;
        // The guest was saved as gone just before, so HandOverRoom sees only those who remain.
        result = {.Codes = RoomCodes(*guest), .OtherResNo = HandOverRoom(client, guest->RoomName)};
    }
    return transaction.Commit() ? std::optional(std::move(result)) : std::nullopt;
}

// Settles a room after a guest has left it, inside the caller's transaction and after that guest's
// row was saved. Gives the reservation of the new master, or 0 when the room is empty or still has
// a master.
int TSQLInhouseState::HandOverRoom(int client, std::string_view room) {
    // A read that fails here fails the caller's transaction, so nothing of the change is stored.
    const auto read = Occupants(*Rows, client, room);
    if (!read)
        return 0;
    const TGuestRows& occupants = *read;
    if (occupants.empty()) {
        // With the last guest gone, the room itself no longer counts as checked in.
        Rows->SetRoomCheckIn(client, room, false);
        return 0;
    }
    if (std::ranges::any_of(occupants, &TGuestRow::Master))
        return 0;
    // If the master with sequence 1 leaves guests with 2 and 3, the one with 2 takes over.
    TGuestRow heir = std::ranges::min(occupants, {}, &TGuestRow::Sequence);
    heir.Master = true;
    Rows->Save(heir);
    return heir.ResNo;
}

// Gives the codes that changed, joined by "|". An empty text means that nothing changed or that
// the guest is unknown, nullopt that the database failed.
std::optional<xstring> TSQLInhouseState::UpdateGuestDetails(int client, int resNo, const TXmlFlags& flags,
                                                            bool forecast) {
    auto transaction = BeginTransaction();
    xstring changes;
    auto stored = forecast ? FindForecast(*this, client, resNo) : Rows->FindGuest(client, resNo);
    if (!stored)
        return std::nullopt;
    if (std::optional<TGuestRow> guest = *std::move(stored)) {
        // The stored flags are the base and the given ones are laid over them; the comparison
        // yields the changed codes.
        const TFlagsUpdate update = UpdateFlags(TXmlFlags(guest->Flags), flags);
        changes = Join(update.ChangedCodes, "|");
        guest->Flags = update.Flags.Str();
        guest->Arrival = DayOf(flags, "AR");
        guest->Departure = DayOf(flags, "DP");
        // Must follow the assignment of Flags, from which the template is expanded.
        SetDisplayName(*guest);
        if (!(forecast ? SaveForecast(*this, *guest) : Rows->Save(*guest)))
            return std::nullopt;
    }
    return transaction.Commit() ? std::optional(changes) : std::nullopt;
}

// Without a template the stored name stays as it is.
void TSQLInhouseState::SetDisplayName(TGuestRow& guest) const {
    if (!DisplayTemplate.empty())
        guest.DisplayName = ExpandDisplayTemplate(DisplayTemplate, TXmlFlags(guest.Flags), guest.ResNo);
}

// Applies the template to all guests, including those who have left. One transaction covers them,
// so the names do not end up half old and half new.
bool TSQLInhouseState::RebuildDisplayNames() {
    auto transaction = BeginTransaction();
    auto guests = Rows->AllGuests();
    if (!guests)
        return false;
    for (TGuestRow guest : *guests) {
        SetDisplayName(guest);
        if (!Rows->Save(guest))
            return false;
    }
    return transaction.Commit();
}

// Reads the row, lets `change` edit it and saves it, all in one transaction. For an unknown guest
// `change` is not called and the result is still true, so true does not prove that the guest
// exists.
bool TSQLInhouseState::ChangeGuest(int client, int resNo, const std::function<void(TGuestRow&)>& change) {
    auto transaction = BeginTransaction();
    auto stored = Rows->FindGuest(client, resNo);
    if (!stored)
        return false;
    if (std::optional<TGuestRow> guest = *std::move(stored)) {
        change(*guest);
        if (!Rows->Save(*guest))
            return false;
    }
    return transaction.Commit();
}

// Changes only this guest's row. Unlike StoreCheckOut it does not hand the room over, so no new
// master is chosen and the room's check-in state stays.
bool TSQLInhouseState::SetGuestCheckedOut(int client, int resNo, int caller) {
    return ChangeGuest(client, resNo, [&](TGuestRow& guest) { CheckOut(guest, caller); });
}

// Other guests in the room keep their Master flag, so moving it from one guest to another takes
// two calls.
bool TSQLInhouseState::SetGuestMasterCaller(int client, int resNo, bool master, int caller) {
    return ChangeGuest(client, resNo, [&](TGuestRow& guest) {
        guest.Master = master;
        guest.Caller = caller;
    });
}

bool TSQLInhouseState::SetGuestMasterSequence(int client, int resNo, bool master, int sequence) {
    return ChangeGuest(client, resNo, [&](TGuestRow& guest) {
        guest.Master = master;
        guest.Sequence = sequence;
    });
}

bool TSQLInhouseState::DeleteCheckedOutGuests() {
    const auto deleteOrphans = [this](std::string_view table) {
        // The name has to be quoted, because SQL would read the dot in "Guests.Messages" as
        // separating a schema from a table.
        const std::string sql = "DELETE FROM " + SQLite::QuoteName(table) +
                                " WHERE (Client,ResNo) NOT IN (SELECT Client,ResNo FROM 'Guests')";
        return ExecuteIfPresent(*this, table, sql);
    };
    auto transaction = BeginTransaction();
    // The departed guests go first: the orphans are found by having no row in "Guests" any more.
    // In another order their messages and bills would survive this run.
    return Rows->DeleteDepartedGuests() && deleteOrphans("Guests.Messages") && deleteOrphans("Guests.Invoice") &&
           transaction.Commit();
}

TRead<std::optional<TReservationData>> TSQLInhouseState::GetGuest(int client, int resNo) const {
    return Rows->FindGuest(client, resNo).Then([](const std::optional<TGuestRow>& guest) {
        return guest ? std::optional(ToReservationData(*guest)) : std::nullopt;
    });
}

// Answers for a guest who has left too, with the last room; IsGuestInHouse tells the difference.
TRead<std::optional<TClientRoom>> TSQLInhouseState::GetGuestRoom(int client, int resNo) const {
    return Rows->FindGuest(client, resNo).Then([client](const std::optional<TGuestRow>& guest) {
        return guest ? std::optional(TClientRoom{client, guest->RoomName}) : std::nullopt;
    });
}

TRead<bool> TSQLInhouseState::IsGuestInHouse(int client, int resNo) const {
    return Rows->FindGuest(client, resNo).Then([](const std::optional<TGuestRow>& guest) {
        return guest && guest->InHouse;
    });
}

TRead<std::optional<TGuestRoomCodes>> TSQLInhouseState::GetGuestRoomCodes(int client, int resNo) const {
    return Rows->FindGuest(client, resNo).Then([](const std::optional<TGuestRow>& guest) {
        return guest ? std::optional(TGuestRoomCodes{RoomCodes(*guest), TXmlFlags(guest->Flags)}) : std::nullopt;
    });
}

TRead<std::optional<TXmlFlags>> TSQLInhouseState::GetGuestFlags(int client, int resNo, bool forecast) const {
    return (forecast ? FindForecast(*this, client, resNo) : Rows->FindGuest(client, resNo))
        .Then([](const std::optional<TGuestRow>& guest) {
            return guest ? std::optional(TXmlFlags(guest->Flags)) : std::nullopt;
        });
}

// Several clients can use the same number, so a guest in house is preferred to one who has left.
// If 500 has left client 1 but is in house at client 2, the answer is the room at client 2. With
// nobody in house the first row read counts.
TRead<std::optional<TClientRoom>> TSQLInhouseState::FindGuestByResNo(int resNo) const {
    return Rows->GuestsWithResNo(resNo).Then([](const TGuestRows& guests) -> std::optional<TClientRoom> {
        if (guests.empty())
            return std::nullopt;
        const auto inHouse = std::ranges::find_if(guests, &TGuestRow::InHouse);
        const TGuestRow& guest = inHouse != guests.end() ? *inHouse : guests.front();
        return TClientRoom{guest.Client, guest.RoomName};
    });
}

// 0 means that no guest has this number; a failed read stays a failure.
TRead<int> TSQLInhouseState::GetClientOfResNo(int resNo) const {
    return FindGuestByResNo(resNo).Then([](const std::optional<TClientRoom>& room) { return room ? room->Client : 0; });
}

TRead<std::optional<TReservation>> TSQLInhouseState::FindGuestInHouse(int resNo) const {
    return Rows->GuestsWithResNo(resNo).Then([](TGuestRows guests) {
        guests = InHouse(std::move(guests));
        return guests.empty() ? std::nullopt : std::optional(ToReservation(guests.front()));
    });
}

// Includes guests who have left, unlike ListAllGuests, which keeps only those in house.
TRead<std::vector<TReservationData>> TSQLInhouseState::ListGuests() const {
    return Rows->AllGuests().Then([](TGuestRows guests) {
        std::vector<TReservationData> list;
        std::ranges::transform(ByRoomName(std::move(guests)), std::back_inserter(list), ToReservationData);
        return list;
    });
}

TRead<std::vector<TReservation>> TSQLInhouseState::ListAllGuests() const {
    return Rows->AllGuests().Then([](TGuestRows guests) { return ToReservations(ByRoomName(InHouse(guests))); });
}

TRead<std::vector<TReservation>> TSQLInhouseState::ListGuestsOfClient(int client) const {
    return ListGuestsOfClients({&client, 1});
}

TRead<std::vector<TReservation>> TSQLInhouseState::ListGuestsOfClients(std::span<const int> clients) const {
    return Rows->AllGuests().Then(
        [clients](TGuestRows guests) { return ToReservations(ByRoomName(InHouseAt(clients, guests))); });
}

// Client 0 stands for any client, so guests from rooms of the same name at several clients can
// appear together.
TRead<std::vector<TReservation>> TSQLInhouseState::ListGuestsInRoom(int client, std::string_view room) const {
    if (client != 0)
        return Occupants(*Rows, client, room).Then(ToReservations);
    return Rows->GuestsInRoom(room).Then([](TGuestRows guests) { return ToReservations(InHouse(guests)); });
}

TRead<std::vector<TReservation>> TSQLInhouseState::ListGuestsInRoomOfClients(std::span<const int> clients,
                                                                             std::string_view room) const {
    return Rows->GuestsInRoom(room).Then(
        [clients](TGuestRows guests) { return ToReservations(InHouseAt(clients, guests)); });
}

TRead<int> TSQLInhouseState::GetMasterResNo(int client, std::string_view room) const {
    return Occupants(*Rows, client, room).Then([](const TGuestRows& occupants) {
        // Callers take 0 for an empty room, so a room whose master was edited away answers with its first guest.
        const auto master = std::ranges::min_element(
            occupants, {}, [](const TGuestRow& guest) { return std::tuple(!guest.Master, guest.Sequence); });
        return master != occupants.end() ? master->ResNo : 0;
    });
}

// While wake-up calls are disabled, nothing is stored and the call still reports success.
bool TSQLInhouseState::SetGuestWakeup(const TGuestWakeup& wakeup) {
    if (!Hooks.WakeupsEnabled())
        return true;
    return ChangeGuest(wakeup.Client, wakeup.ResNo, [&](TGuestRow& guest) { SetWakeup(guest, wakeup); });
}

// Does not ask the hook, so a wake-up call can be removed even while they are disabled.
bool TSQLInhouseState::ClearGuestWakeup(int client, int resNo) {
    return ChangeGuest(client, resNo, [](TGuestRow& guest) { SetWakeup(guest, {}); });
}

// No wake-up call, an unknown guest and disabled wake-up calls all give the same empty optional. A
// valid WakeUpTime is what marks a call as set.
TRead<std::optional<TGuestWakeup>> TSQLInhouseState::GetGuestWakeup(int client, int resNo) const {
    if (!Hooks.WakeupsEnabled())
        return std::optional<TGuestWakeup>();
    return Rows->FindGuest(client, resNo).Then([](const std::optional<TGuestRow>& guest) {
        return guest && guest->WakeUpTime.IsValid() ? std::optional(ToWakeup(*guest)) : std::nullopt;
    });
}

// The wake-up calls of the guests now in the room, earliest first. Unlike GetGuestWakeup it does
// not ask whether wake-up calls are enabled.
TRead<std::vector<TGuestWakeup>> TSQLInhouseState::ListGuestWakeups(int client, std::string_view room) const {
    return Occupants(*Rows, client, room).Then([](const TGuestRows& occupants) {
        std::vector<TGuestWakeup> wakeups;
        for (const TGuestRow& guest : occupants) {
            if (guest.WakeUpTime.IsValid())
                wakeups.push_back(ToWakeup(guest));
        }
        // Calls at the same time go by WakeNumber; if that is equal too, they keep the order of
        // the guests.
        std::ranges::stable_sort(
            wakeups, {}, [](const TGuestWakeup& wakeup) { return std::tuple(wakeup.WakeUpTime, wakeup.WakeNumber); });
        return wakeups;
    });
}

}  // namespace orvan
