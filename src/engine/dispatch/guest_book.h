#pragma once

#include <cstdint>
#include <string_view>

namespace orvan {

class TDispatcher;
class TXmlFlags;
struct TClientRoom;
struct TReservation;

/// Keeps the interface's copy of who is in house, and queues a message for every change.
///
/// A member of the dispatcher; thread-safe. The operations take the dispatcher lock and throw when a message cannot be
/// stored. `station` is the PMS station that caused the change.
class TGuestBook {
public:
    explicit TGuestBook(TDispatcher& dispatcher) : Dispatcher(dispatcher) {}

    /// A check-in, move or data change that comes without the guest's flags.
    void AnnounceGuest(bool preCheckIn, int station, const TReservation& reservation, const TClientRoom& room,
                       int roomType);

    /// The same with the guest's flags, to which the room is added. An unchanged guest is not announced again.
    void UpdateInhouseGuest(bool preCheckIn, int station, const TReservation& reservation, const TClientRoom& room,
                            int roomType, TXmlFlags& flags);

    /// Marks the guest as departed and withdraws the unread messages and the key cards.
    void CheckOutGuest(int station, const TReservation& reservation);

    /// Queues a switch-off message for every guest room, followed by a switch-on message if it is occupied.
    void CreateSwitches();

    /// Compares the wake-up time of a room's guests with its wake-up call, and calls the dispatcher's hooks.
    void CheckWakeupCall(const TClientRoom& room);

    /// Stores the business date ("YYYYMMDD") and runs the day change if it is later than the stored one. Any other
    /// text is ignored. Call it outside the dispatcher lock and any transaction.
    void SetVantorDate(std::string_view date);

private:
    TDispatcher& Dispatcher;
};

}  // namespace orvan
