#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace orvan {

class TDispatcher;
class TXmlFlags;
struct TCheckInResult;
struct TClientRoom;
struct TReservation;

/// The values of the command code UA, which says what has happened to a guest or a key card.
struct TUpdateAction {
    enum : int { CheckIn = 0, CheckOut = 1, DataChange = 2, Move = 3 };
};

/// The room type in a text from the PMS: a number that is never below 0, 0 when the text is empty. Types that the
/// interface does not know count as 1, which is no guest room. Nothing for a text that does not read whole.
std::optional<int> ReadRoomType(std::string_view text);

/// Keeps the interface's copy of who is in house, and queues a message for every change.
///
/// A member of the dispatcher; thread-safe. One guest's rows and messages are stored together or not at all: false
/// means not at all, and so does the exception of a message that cannot be stored. The operations take the dispatcher
/// lock. `station` is the PMS station that caused the change.
class TGuestBook {
public:
    explicit TGuestBook(TDispatcher& dispatcher) : Dispatcher(dispatcher) {}

    /// A check-in, move or data change that comes without the guest's flags.
    bool AnnounceGuest(bool preCheckIn, int station, const TReservation& reservation, const TClientRoom& room,
                       int roomType);

    /// The same with the guest's flags, to which the room is added. An unchanged guest is not announced again.
    bool UpdateInhouseGuest(bool preCheckIn, int station, const TReservation& reservation, const TClientRoom& room,
                            int roomType, TXmlFlags& flags);

    /// Marks the guest as departed and withdraws the unread messages and the key cards.
    bool CheckOutGuest(int station, const TReservation& reservation);

    /// Runs `work`, which may use the operations above, in one transaction and under the locks that they need. False,
    /// and nothing of it remains, when `work` gives false or the transaction fails.
    [[nodiscard]] bool Transact(const std::function<bool()>& work);

    /// Queues a switch-off message for every guest room, followed by a switch-on message if it is occupied.
    void CreateSwitches();

    /// Compares the wake-up time of a room's guests with its wake-up call, and calls the dispatcher's hooks.
    void CheckWakeupCall(const TClientRoom& room);

    /// Stores the business date ("YYYYMMDD") and runs the day change if it is later than the stored one. Any other
    /// text is ignored. Call it outside the dispatcher lock and any transaction.
    void SetVantorDate(std::string_view text);

private:
    /// Nothing when the database refused the guest's or the room's row.
    std::optional<TCheckInResult> StoreCheckIn(bool preCheckIn, int station, const TReservation& reservation,
                                               const TClientRoom& room, int roomType);
    bool IsHiddenMove(const TCheckInResult& result) const;
    bool QueueMoveOut(TCheckInResult& move, const TReservation& reservation, const TXmlFlags& flags);
    void QueueUnchangedGuest(const TReservation& reservation, const TXmlFlags& codes, const TXmlFlags& flags);
    bool QueueCheckInStatus(int client, int resNo, const TXmlFlags& formerFlags);
    bool WithdrawMessages(const TReservation& reservation, const TClientRoom& room);
    bool WithdrawCards(const TReservation& reservation, const TClientRoom& room, const TXmlFlags& flags);
    bool QueueSwitches(const TClientRoom& room);
    void CompareWakeups(const TClientRoom& room);

    /// Empty flags for a guest who is not stored; nothing when the guest cannot be read.
    std::optional<TXmlFlags> GetStoredFlags(const TReservation& reservation) const;
    void QueueStatus(const TReservation& reservation, const TXmlFlags& codes, const TXmlFlags& flags);
    void Queue(int kind, int automate, const TReservation& reservation, const TXmlFlags& codes, const TXmlFlags& flags);

    TDispatcher& Dispatcher;
};

}  // namespace orvan
