/*
 * Answers guest and room queries from ordered maps, with copies of the rows. GuestsByRoom is a
 * second order over the keys of Guests, so a change that adds, moves or removes a guest has to
 * keep both in step.
 */
#include "db/inhouse_cache.h"

#include <limits>

#include "db/table_support.h"

namespace orvan {
namespace {

// No client number sorts before it, so lower_bound lands on the first row of a reservation or
// room, even with negative clients.
constexpr int LowestClient = std::numeric_limits<int>::min();

}  // namespace

std::vector<TGuestRow> TInhouseCache::GuestsWithResNo(int resNo) const {
    std::vector<TGuestRow> guests;
    auto at = Guests.lower_bound({Unsigned(resNo), LowestClient});
    for (; at != Guests.end() && at->second.ResNo == resNo; ++at)
        guests.push_back(at->second);
    return guests;
}

std::vector<TGuestRow> TInhouseCache::GuestsInRoom(std::string_view room) const {
    std::vector<TGuestRow> guests;
    auto at = GuestsByRoom.lower_bound({room, {0, LowestClient}});
    for (; at != GuestsByRoom.end() && at->first == room; ++at)
        guests.push_back(Guests.at(at->second));
    return guests;
}

std::vector<TGuestRow> TInhouseCache::AllGuests() const {
    std::vector<TGuestRow> guests;
    guests.reserve(Guests.size());
    for (const auto& [key, guest] : Guests)
        guests.push_back(guest);
    return guests;
}

std::vector<TInhouseRoom> TInhouseCache::RoomsNamed(std::string_view room) const {
    std::vector<TInhouseRoom> rooms;
    for (auto at = Rooms.lower_bound({room, LowestClient}); at != Rooms.end() && at->second.RoomName == room; ++at)
        rooms.push_back(at->second);
    return rooms;
}

std::vector<TInhouseRoom> TInhouseCache::RoomsOfClient(int client) const {
    std::vector<TInhouseRoom> rooms;
    // The map is sorted by name first, so one client's rooms lie scattered and a full walk is
    // needed.
    for (const auto& [key, room] : Rooms) {
        if (room.Client == client)
            rooms.push_back(room);
    }
    return rooms;
}

void TInhouseCache::Put(const TGuestRow& guest) {
    const TGuestKey key{Unsigned(guest.ResNo), guest.Client};
    TGuestRow& entry = Guests[key];
    // Needs the old room name, so it comes before the assignment: a guest moving from 101 to 102
    // would otherwise stay listed in 101 too. For a new key the row is still empty and nothing is
    // erased.
    GuestsByRoom.erase({entry.RoomName, key});
    entry = guest;
    GuestsByRoom.emplace(guest.RoomName, key);
}

void TInhouseCache::Put(const TInhouseRoom& room) {
    Rooms[{room.RoomName, room.Client}] = room;
}

void TInhouseCache::RemoveDepartedGuests() {
    std::erase_if(Guests, [](const auto& entry) { return !entry.second.InHouse; });
    // Runs second, as it keeps just the keys that Guests still has.
    std::erase_if(GuestsByRoom, [this](const auto& entry) { return !Guests.contains(entry.second); });
}

void TInhouseCache::RemoveRoom(int client, std::string_view room) {
    Rooms.erase({room, client});
}

}  // namespace orvan
