#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text/xstring.h"
#include "base/time/xtime.h"

namespace orvan {

/// A row of "Rooms".
struct TInhouseRoom {
    int Client = 0;
    xstring RoomName;
    bool CheckIn = false;
    int RoomType = 0;

    bool operator==(const TInhouseRoom&) const = default;
};

/// A row of "Guests". The flags stay text, because most readers do not need them.
struct TGuestRow {
    int ResNo = 0;
    int Client = 0;
    xstring RoomName;
    bool InHouse = false;
    bool Master = false;
    int Sequence = 0;
    int Caller = 0;
    int Arrival = 0;  ///< YYYYMMDD, or 0.
    int Departure = 0;
    int WakeNumber = 0;
    xtime WakeUpTime;
    int WakeTries = 0;
    xstring Flags;
    xstring DisplayName;

    bool operator==(const TGuestRow&) const = default;
};

/// Rooms and guests in memory, found by the same keys and in the same order as through TInhouseRows. Not thread-safe.
class TInhouseCache {
public:
    std::vector<TGuestRow> GuestsWithResNo(int resNo) const;
    std::vector<TGuestRow> GuestsInRoom(std::string_view room) const;
    std::vector<TGuestRow> AllGuests() const;
    size_t GuestCount() const { return Guests.size(); }

    std::vector<TInhouseRoom> RoomsNamed(std::string_view room) const;
    std::vector<TInhouseRoom> RoomsOfClient(int client) const;
    size_t RoomCount() const { return Rooms.size(); }

    /// Adds the row, or replaces the one with its key.
    void Put(const TGuestRow& guest);
    void Put(const TInhouseRoom& room);

    void RemoveDepartedGuests();
    void RemoveRoom(int client, std::string_view room);

private:
    using TGuestKey = std::pair<uint32_t, int>;  // reservation number, client
    using TRoomKey = std::pair<xstring, int>;    // name, client

    std::map<TGuestKey, TGuestRow> Guests;
    std::set<std::pair<xstring, TGuestKey>> GuestsByRoom;  // one entry for each of Guests
    std::map<TRoomKey, TInhouseRoom> Rooms;
};

}  // namespace orvan
