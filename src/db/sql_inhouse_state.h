#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/xml/xml_flags.h"
#include "db/sql_base.h"
#include "model/guest_records.h"
#include "model/reservation.h"
#include "model/reservation_data.h"
#include "sql/read.h"

namespace orvan {

class TInhouseRows;
struct TGuestRow;

/// What the in-house tables need of the instance.
struct TInhouseHooks {
    /// Whether the wake-up feature is on. Asked before the database lock is taken.
    std::function<bool()> WakeupsEnabled = [] { return false; };
    /// Receives a routine log line, under the database lock.
    std::function<void(std::string_view)> Log = [](std::string_view) {};
    /// Receives, under the database lock, what an operator must mend.
    std::function<void(std::string_view)> Alert = [](std::string_view) {};
};

/// What a check-in turned out to be. The numbers are the values of the command code UA.
enum class TCheckInKind { Failed = -1, NewGuest = 0, SameRoom = 2, Moved = 3 };

struct TCheckInResult {
    TCheckInKind Kind = TCheckInKind::Failed;
    /// RM, RN, GS and PS of the new state; FG = "1" for a room's first guest; after a move "-RM", the room left.
    TXmlFlags Codes;
    /// After a move: RM, RN, GS and PS as they were in the room left.
    TXmlFlags OldRoomCodes;
    /// The guest who has become master of the room left, or 0.
    int OtherResNo = 0;
};

struct TCheckOutResult {
    /// RM, RN, GS and PS. Without a root element when the guest was not in house.
    TXmlFlags Codes;
    /// The guest who has become master of the room, or 0.
    int OtherResNo = 0;
};

struct TGuestRoomCodes {
    TXmlFlags Codes;  ///< RM (room), RN (reservation number), GS (sequence) and PS (station).
    TXmlFlags Flags;  ///< The guest's stored flags.
};

struct TRoomExtension {
    TClientRoom Room;
    TExtensionInfo Info;
};

struct TGuestMessageFilter {
    bool UnsentOnly = false;
    bool UnreadOnly = false;
    bool HeadersOnly = false;  ///< Leaves out the text and the time stamp.
};

struct TCardSearch {
    xstring Identifier;     ///< Empty finds every card.
    bool Like = false;      ///< The card's identifier need only contain the text, in any case.
    bool Reversed = false;  ///< Also finds the card whose identifier is the text backwards.
};

/// Who is in the hotel: rooms and guests, with their extensions, messages, key cards and bills. Thread-safe.
///
/// A read gives what it found or the failure of its table, which the caller looks at before it takes the value: a
/// failed read is never "nobody" or "none".
///
/// Texts are passed as they are. A write is done whole or not at all, also inside a caller's transaction, and gives
/// false (or nothing) only when the database is closed or refuses it: a write that finds nothing to change succeeds.
/// A client or reservation number of 0 and an empty room name find nothing and are not stored, unless noted. A guest
/// who has checked out stays known until DeleteCheckedOutGuests.
class TSQLInhouseState : public TSQLBase {
public:
    template <class T>
    using TRead = SQLite::TRead<T>;

    /// Runs CreateTables.
    explicit TSQLInhouseState(TSQLBase& main, TInhouseHooks hooks = {});
    ~TSQLInhouseState() override;

    /// Creates the tables and indexes that are missing, and forgets the display template.
    bool CreateTables();

    /// Empties the rooms, guests, extensions, guest messages and bills. Key cards stay.
    bool Clear();

    // The cache: an optional copy of the rooms and guests in memory. It takes a change only once that is committed, and
    // sees none that others make to the two tables until it is switched on again.

    /// Builds the copy anew, or drops it.
    void SetCacheEnabled(bool on);
    bool IsCacheEnabled() const;
    int GetRoomCacheSize() const;
    int GetGuestCacheSize() const;

    // Settings.

    /// How display names are made from now on; see ExpandDisplayTemplate. While it is empty they stay as they are.
    void SetDisplayTemplate(std::string_view displayTemplate);
    bool RebuildDisplayNames();

    /// The command-flag codes that were registered with a "+", joined by ",".
    void SetPlusFlags(std::string_view codes);
    xstring GetPlusFlags() const;

    // Arrivals and departures. A room's first guest is its master, and sequences count up from 1. When the master
    // leaves, the guest with the lowest sequence follows. A room that is left empty loses its check-in state.

    /// Stores the guest as in house in that room, which may be nameless. Reservation 0 counts as an unchanged guest.
    TCheckInResult StoreCheckIn(int client, std::string_view room, int resNo, int station);
    std::optional<TCheckOutResult> StoreCheckOut(int client, int resNo, int station);

    /// Replaces the flags as UpdateFlags does, and with them the display name, arrival and departure. Gives the changed
    /// codes joined by "|". With `forecast` it works on "Guests.ForeCast", if someone has created that table.
    std::optional<xstring> UpdateGuestDetails(int client, int resNo, const TXmlFlags& flags, bool forecast = false);

    bool SetGuestCheckedOut(int client, int resNo, int caller);
    bool SetGuestMasterCaller(int client, int resNo, bool master, int caller);
    bool SetGuestMasterSequence(int client, int resNo, bool master, int sequence);

    /// Removes the departed guests, and every message and bill line of a guest who is not in house.
    bool DeleteCheckedOutGuests();

    // One guest, in house or departed.

    TRead<std::optional<TReservationData>> GetGuest(int client, int resNo) const;
    TRead<std::optional<TClientRoom>> GetGuestRoom(int client, int resNo) const;
    TRead<bool> IsGuestInHouse(int client, int resNo) const;
    TRead<std::optional<TGuestRoomCodes>> GetGuestRoomCodes(int client, int resNo) const;
    /// With `forecast`, nobody is found while "Guests.ForeCast" does not exist.
    TRead<std::optional<TXmlFlags>> GetGuestFlags(int client, int resNo, bool forecast = false) const;

    /// Searches all clients. A guest in house comes before a departed one, then the lower client.
    TRead<std::optional<TClientRoom>> FindGuestByResNo(int resNo) const;
    /// The client of FindGuestByResNo, or 0.
    TRead<int> GetClientOfResNo(int resNo) const;
    /// The guest of FindGuestByResNo, unless departed.
    TRead<std::optional<TReservation>> FindGuestInHouse(int resNo) const;

    // Lists of guests.

    /// In house and departed, by room name.
    TRead<std::vector<TReservationData>> ListGuests() const;

    /// In house, by room name.
    TRead<std::vector<TReservation>> ListAllGuests() const;
    TRead<std::vector<TReservation>> ListGuestsOfClient(int client) const;
    TRead<std::vector<TReservation>> ListGuestsOfClients(std::span<const int> clients) const;

    /// In house, by reservation number. Client 0 means all.
    TRead<std::vector<TReservation>> ListGuestsInRoom(int client, std::string_view room) const;
    TRead<std::vector<TReservation>> ListGuestsInRoomOfClients(std::span<const int> clients,
                                                               std::string_view room) const;

    /// 0 when nobody is in the room.
    TRead<int> GetMasterResNo(int client, std::string_view room) const;

    // Rooms. Names match byte for byte.

    bool WriteRoom(int client, std::string_view room, int roomType, bool checkIn);
    /// Adds no room.
    bool SetRoomCheckIn(int client, std::string_view room, bool checkIn);
    bool DeleteRoom(int client, std::string_view room);
    TRead<bool> GetRoomCheckIn(int client, std::string_view room) const;
    /// 0 for an unknown room.
    TRead<int> GetRoomType(int client, std::string_view room) const;
    /// The lowest client that has a room of this name.
    TRead<std::optional<TClientRoom>> GetRoomClient(std::string_view room) const;
    /// By name.
    TRead<std::vector<xstring>> ListRooms(int client) const;

    // Wake-up calls.

    /// Does nothing while the wake-up feature is off.
    bool SetGuestWakeup(const TGuestWakeup& wakeup);
    bool ClearGuestWakeup(int client, int resNo);
    /// Nothing without a valid time, or while the feature is off.
    TRead<std::optional<TGuestWakeup>> GetGuestWakeup(int client, int resNo) const;
    /// Of the room's guests in house, by time and then number.
    TRead<std::vector<TGuestWakeup>> ListGuestWakeups(int client, std::string_view room) const;

    // Telephone extensions.

    TRead<std::optional<TRoomExtension>> FindExtension(std::string_view extension) const;
    /// Adds the extension, or updates all of it but `Wakeup`.
    bool WriteExtension(int client, std::string_view room, const TExtensionInfo& info);
    bool DeleteExtensions(int client, std::string_view room);
    /// Leaves exactly one extension of the room marked for wake-up calls: the first that is marked, or else the first.
    bool SetWakeupExtension(int client, std::string_view room);

    // Guest messages.

    /// Stores the number, text and hash, as unsent and unread. A message without a time gets the present one.
    bool InsertGuestMessage(int client, int resNo, const TGuestMessage& message);
    /// By number.
    TRead<std::vector<TGuestMessage>> ListGuestMessages(int client, int resNo, TGuestMessageFilter filter = {}) const;
    /// Deletes nothing for a client of 0. The number may be 0.
    bool DeleteGuestMessage(int client, int number);
    /// Deletes nothing for a client or reservation number of 0.
    bool DeleteReadGuestMessages(int client, int resNo);

    // Key cards.

    /// Stores the card, whatever its numbers, unless the very same row exists.
    bool AddGuestCard(const TGuestCard& card, int reference = 0, int sequence = 0);
    /// Removes every card with this identifier, whoever holds it. False also when there was none.
    bool DeleteGuestCard(const TGuestCard& card);
    /// Gives the identifiers of the removed cards, oldest first.
    TRead<std::vector<xstring>> DeleteGuestCards(int client, int resNo);
    /// Oldest first.
    TRead<std::vector<TGuestCard>> FindGuestCards(const TCardSearch& search = {}) const;

    // Bills.

    /// The first line creates the table.
    bool InsertGuestInvoiceLine(const TGuestInvoiceLine& line);
    /// Deletes nothing for a client or reservation number of 0.
    bool DeleteGuestInvoice(int client, int resNo);

private:
    bool ChangeGuest(int client, int resNo, const std::function<void(TGuestRow&)>& change);
    /// Settles a room that a guest has just left, inside a transaction. Gives the new master, or 0 for no change.
    int HandOverRoom(int client, std::string_view room);
    bool CreateDetailTables();
    void SetDisplayName(TGuestRow& guest) const;

    const TInhouseHooks Hooks;
    // All three are guarded by the database lock.
    const std::unique_ptr<TInhouseRows> Rows;
    xstring DisplayTemplate;
    xstring PlusFlags;
};

}  // namespace orvan
