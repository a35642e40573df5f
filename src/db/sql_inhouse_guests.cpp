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

TGuestRows InHouse(TGuestRows guests) {
    std::erase_if(guests, [](const TGuestRow& guest) { return !guest.InHouse; });
    return guests;
}

TGuestRows InHouseAt(std::span<const int> clients, TGuestRows guests) {
    std::erase_if(guests, [&](const TGuestRow& guest) { return std::ranges::count(clients, guest.Client) == 0; });
    return InHouse(std::move(guests));
}

TGuestRows Occupants(const TInhouseRows& rows, int client, std::string_view room) {
    return InHouseAt({&client, 1}, rows.GuestsInRoom(room));
}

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

TGuestWakeup ToWakeup(const TGuestRow& guest) {
    return {guest.Client, guest.WakeTries, guest.ResNo, guest.WakeNumber, guest.WakeUpTime};
}

void SetWakeup(TGuestRow& guest, const TGuestWakeup& wakeup) {
    guest.WakeNumber = wakeup.WakeNumber;
    guest.WakeUpTime = wakeup.WakeUpTime;
    guest.WakeTries = wakeup.WakeTries;
}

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
    guest.Sequence = occupants.empty() ? 1 : std::ranges::max(occupants, {}, &TGuestRow::Sequence).Sequence + 1;
}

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

std::optional<TGuestRow> FindForecast(const TSQLBase& database, int client, int resNo) {
    constexpr std::string_view sql = "SELECT Flags,DisplayName FROM 'Guests.ForeCast' WHERE ResNo=? AND Client=?";
    const auto row = database.Select(sql, Unsigned(resNo), client).First();
    if (!row || resNo == 0)
        return std::nullopt;
    return TGuestRow{.ResNo = resNo, .Client = client, .Flags = row.Text(0), .DisplayName = row.Text(1)};
}

bool SaveForecast(TSQLBase& database, const TGuestRow& guest) {
    constexpr std::string_view sql =
        "UPDATE 'Guests.ForeCast' SET Flags=?,DisplayName=?,Arrival=?,Departure=? WHERE ResNo=? AND Client=?";
    return database
        .Execute(sql, guest.Flags, guest.DisplayName, guest.Arrival, guest.Departure, Unsigned(guest.ResNo),
                 guest.Client)
        .Ok();
}

}  // namespace

TCheckInResult TSQLInhouseState::StoreCheckIn(int client, std::string_view room, int resNo, int station) {
    auto transaction = BeginTransaction();
    TGuestRow guest =
        Rows->FindGuest(client, resNo).value_or(TGuestRow{.ResNo = resNo, .Client = client, .RoomName = room});
    guest.Caller = station;
    const TGuestRow before = guest;

    const bool storable = client != 0 && resNo != 0;
    const bool enters = storable && (!guest.InHouse || guest.RoomName != room);
    if (enters)
        MoveIn(guest, room, Occupants(*Rows, client, room));
    if (storable)
        Rows->Save(guest);

    TCheckInResult result{.Kind = enters ? TCheckInKind::NewGuest : TCheckInKind::SameRoom, .Codes = RoomCodes(guest)};
    if (enters && guest.Master && !room.empty())
        result.Codes.Add("FG", "1");
    if (enters && before.InHouse) {
        result.Kind = TCheckInKind::Moved;
        result.Codes.Add("-RM", before.RoomName);
        result.OldRoomCodes = RoomCodes(before);
        result.OtherResNo = HandOverRoom(client, before.RoomName);
    }
    return transaction.Commit() ? result : TCheckInResult();
}

std::optional<TCheckOutResult> TSQLInhouseState::StoreCheckOut(int client, int resNo, int station) {
    auto transaction = BeginTransaction();
    TCheckOutResult result;
    if (auto guest = Rows->FindGuest(client, resNo); guest && guest->InHouse) {
        CheckOut(*guest, station);
        Rows->Save(*guest);
        result = {.Codes = RoomCodes(*guest), .OtherResNo = HandOverRoom(client, guest->RoomName)};
    }
    return transaction.Commit() ? std::optional(std::move(result)) : std::nullopt;
}

int TSQLInhouseState::HandOverRoom(int client, std::string_view room) {
    const TGuestRows occupants = Occupants(*Rows, client, room);
    if (occupants.empty()) {
        Rows->SetRoomCheckIn(client, room, false);
        return 0;
    }
    if (std::ranges::any_of(occupants, &TGuestRow::Master))
        return 0;
    TGuestRow heir = std::ranges::min(occupants, {}, &TGuestRow::Sequence);
    heir.Master = true;
    Rows->Save(heir);
    return heir.ResNo;
}

std::optional<xstring> TSQLInhouseState::UpdateGuestDetails(int client, int resNo, const TXmlFlags& flags,
                                                            bool forecast) {
    auto transaction = BeginTransaction();
    xstring changes;
    if (auto guest = forecast ? FindForecast(*this, client, resNo) : Rows->FindGuest(client, resNo)) {
        const TFlagsUpdate update = UpdateFlags(TXmlFlags(guest->Flags), flags);
        changes = Join(update.ChangedCodes, "|");
        guest->Flags = update.Flags.Str();
        guest->Arrival = DayOf(flags, "AR");
        guest->Departure = DayOf(flags, "DP");
        SetDisplayName(*guest);
        if (forecast)
            SaveForecast(*this, *guest);
        else
            Rows->Save(*guest);
    }
    return transaction.Commit() ? std::optional(changes) : std::nullopt;
}

void TSQLInhouseState::SetDisplayName(TGuestRow& guest) const {
    if (!DisplayTemplate.empty())
        guest.DisplayName = ExpandDisplayTemplate(DisplayTemplate, TXmlFlags(guest.Flags), guest.ResNo);
}

bool TSQLInhouseState::RebuildDisplayNames() {
    auto transaction = BeginTransaction();
    for (TGuestRow& guest : Rows->AllGuests()) {
        SetDisplayName(guest);
        Rows->Save(guest);
    }
    return transaction.Commit();
}

bool TSQLInhouseState::ChangeGuest(int client, int resNo, const std::function<void(TGuestRow&)>& change) {
    auto transaction = BeginTransaction();
    if (auto guest = Rows->FindGuest(client, resNo)) {
        change(*guest);
        Rows->Save(*guest);
    }
    return transaction.Commit();
}

bool TSQLInhouseState::SetGuestCheckedOut(int client, int resNo, int caller) {
    return ChangeGuest(client, resNo, [&](TGuestRow& guest) { CheckOut(guest, caller); });
}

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
        const std::string sql = "DELETE FROM " + SQLite::QuoteName(table) +
                                " WHERE (Client,ResNo) NOT IN (SELECT Client,ResNo FROM 'Guests')";
        return ExecuteIfPresent(*this, table, sql);
    };
    auto transaction = BeginTransaction();
    return Rows->DeleteDepartedGuests() && deleteOrphans("Guests.Messages") && deleteOrphans("Guests.Invoice") &&
           transaction.Commit();
}

std::optional<TReservationData> TSQLInhouseState::GetGuest(int client, int resNo) const {
    const auto guest = Rows->FindGuest(client, resNo);
    return guest ? std::optional(ToReservationData(*guest)) : std::nullopt;
}

std::optional<TClientRoom> TSQLInhouseState::GetGuestRoom(int client, int resNo) const {
    const auto guest = Rows->FindGuest(client, resNo);
    return guest ? std::optional(TClientRoom{client, guest->RoomName}) : std::nullopt;
}

bool TSQLInhouseState::IsGuestInHouse(int client, int resNo) const {
    const auto guest = Rows->FindGuest(client, resNo);
    return guest && guest->InHouse;
}

std::optional<TGuestRoomCodes> TSQLInhouseState::GetGuestRoomCodes(int client, int resNo) const {
    const auto guest = Rows->FindGuest(client, resNo);
    return guest ? std::optional(TGuestRoomCodes{RoomCodes(*guest), TXmlFlags(guest->Flags)}) : std::nullopt;
}

std::optional<TXmlFlags> TSQLInhouseState::GetGuestFlags(int client, int resNo, bool forecast) const {
    const auto guest = forecast ? FindForecast(*this, client, resNo) : Rows->FindGuest(client, resNo);
    return guest ? std::optional(TXmlFlags(guest->Flags)) : std::nullopt;
}

std::optional<TClientRoom> TSQLInhouseState::FindGuestByResNo(int resNo) const {
    const TGuestRows guests = Rows->GuestsWithResNo(resNo);
    if (guests.empty())
        return std::nullopt;
    const auto inHouse = std::ranges::find_if(guests, &TGuestRow::InHouse);
    const TGuestRow& guest = inHouse != guests.end() ? *inHouse : guests.front();
    return TClientRoom{guest.Client, guest.RoomName};
}

int TSQLInhouseState::GetClientOfResNo(int resNo) const {
    const auto room = FindGuestByResNo(resNo);
    return room ? room->Client : 0;
}

std::optional<TReservation> TSQLInhouseState::FindGuestInHouse(int resNo) const {
    const TGuestRows guests = InHouse(Rows->GuestsWithResNo(resNo));
    return guests.empty() ? std::nullopt : std::optional(ToReservation(guests.front()));
}

std::vector<TReservationData> TSQLInhouseState::ListGuests() const {
    std::vector<TReservationData> guests;
    std::ranges::transform(ByRoomName(Rows->AllGuests()), std::back_inserter(guests), ToReservationData);
    return guests;
}

std::vector<TReservation> TSQLInhouseState::ListAllGuests() const {
    return ToReservations(ByRoomName(InHouse(Rows->AllGuests())));
}

std::vector<TReservation> TSQLInhouseState::ListGuestsOfClient(int client) const {
    return ListGuestsOfClients({&client, 1});
}

std::vector<TReservation> TSQLInhouseState::ListGuestsOfClients(std::span<const int> clients) const {
    return ToReservations(ByRoomName(InHouseAt(clients, Rows->AllGuests())));
}

std::vector<TReservation> TSQLInhouseState::ListGuestsInRoom(int client, std::string_view room) const {
    return ToReservations(client == 0 ? InHouse(Rows->GuestsInRoom(room)) : Occupants(*Rows, client, room));
}

std::vector<TReservation> TSQLInhouseState::ListGuestsInRoomOfClients(std::span<const int> clients,
                                                                      std::string_view room) const {
    return ToReservations(InHouseAt(clients, Rows->GuestsInRoom(room)));
}

int TSQLInhouseState::GetMasterResNo(int client, std::string_view room) const {
    const TGuestRows occupants = Occupants(*Rows, client, room);
    // Callers take 0 for an empty room, so a room whose master was edited away answers with its first guest.
    const auto master = std::ranges::min_element(
        occupants, {}, [](const TGuestRow& guest) { return std::tuple(!guest.Master, guest.Sequence); });
    return master != occupants.end() ? master->ResNo : 0;
}

bool TSQLInhouseState::SetGuestWakeup(const TGuestWakeup& wakeup) {
    if (!Hooks.WakeupsEnabled())
        return true;
    return ChangeGuest(wakeup.Client, wakeup.ResNo, [&](TGuestRow& guest) { SetWakeup(guest, wakeup); });
}

bool TSQLInhouseState::ClearGuestWakeup(int client, int resNo) {
    return ChangeGuest(client, resNo, [](TGuestRow& guest) { SetWakeup(guest, {}); });
}

std::optional<TGuestWakeup> TSQLInhouseState::GetGuestWakeup(int client, int resNo) const {
    if (!Hooks.WakeupsEnabled())
        return std::nullopt;
    const auto guest = Rows->FindGuest(client, resNo);
    return guest && guest->WakeUpTime.IsValid() ? std::optional(ToWakeup(*guest)) : std::nullopt;
}

std::vector<TGuestWakeup> TSQLInhouseState::ListGuestWakeups(int client, std::string_view room) const {
    std::vector<TGuestWakeup> wakeups;
    for (const TGuestRow& guest : Occupants(*Rows, client, room)) {
        if (guest.WakeUpTime.IsValid())
            wakeups.push_back(ToWakeup(guest));
    }
    std::ranges::stable_sort(
        wakeups, {}, [](const TGuestWakeup& wakeup) { return std::tuple(wakeup.WakeUpTime, wakeup.WakeNumber); });
    return wakeups;
}

}  // namespace orvan
