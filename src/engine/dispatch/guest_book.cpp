#include "engine/dispatch/guest_book.h"

#include "base/log/log.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "db/sql_wakeup_calls.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"

namespace orvan {
namespace {

constexpr int FirstUnknownRoomType = 4;
constexpr int FallbackRoomType = 1;
constexpr int64_t OverdueWakeupSeconds = 900;

bool IsGuestRoom(int roomType) {
    return roomType == 0 || roomType == 3;
}

bool IsEmpty(const TXmlFlags& document) {
    return document.GetRootName().empty();
}

bool Differ(const xtime& left, const xtime& right) {
    return left.IsValid() && right.IsValid() ? !left.IsWithinMinute(right) : left.IsValid() != right.IsValid();
}

TSQLInhouseState& InhouseState(TDispatcher& dispatcher) {
    return dispatcher.GetContext().GetInhouseState();
}

TFeatureSet Features(TDispatcher& dispatcher) {
    return dispatcher.GetContext().GetFeatures();
}

}  // namespace

std::optional<int> ReadRoomType(std::string_view text) {
    const auto type = ReadNumberIfGiven<uint32_t>(text);
    if (!type)
        return std::nullopt;
    return *type < FirstUnknownRoomType ? static_cast<int>(*type) : FallbackRoomType;
}

bool TGuestBook::Transact(const std::function<bool()>& work) {
    const scope_lock lock(Dispatcher);
    bool done = false;
    const bool committed = Dispatcher.GetMessageStore().Transact([&] {
        auto attempt = InhouseState(Dispatcher).BeginTransaction();
        done = work() && attempt.Commit();
    });
    return committed && done;
}

// Arrivals, moves and changes.

bool TGuestBook::AnnounceGuest(bool preCheckIn, int station, const TReservation& reservation, const TClientRoom& room,
                               int roomType) {
    return Transact([&] {
        auto result = StoreCheckIn(preCheckIn, station, reservation, room, roomType);
        if (!result)
            return false;
        if (IsHiddenMove(*result)) {
            const auto flags = GetStoredFlags(reservation);
            if (!flags || !QueueMoveOut(*result, reservation, *flags))
                return false;
        }
        QueueStatus(reservation, result->Codes, {});
        return true;
    });
}

bool TGuestBook::UpdateInhouseGuest(bool preCheckIn, int station, const TReservation& reservation,
                                    const TClientRoom& room, int roomType, TXmlFlags& flags) {
    flags.Add("RM", room.RoomName);
    return Transact([&] {
        auto result = StoreCheckIn(preCheckIn, station, reservation, room, roomType);
        if (!result)
            return false;
        const auto changes = InhouseState(Dispatcher).UpdateGuestDetails(reservation.Client, reservation.ResNo, flags);
        if (!changes)
            return false;

        if (result->Kind == TCheckInKind::SameRoom && changes->empty()) {
            QueueUnchangedGuest(reservation, result->Codes, flags);
            return true;
        }
        const bool wasInHouse = result->Kind == TCheckInKind::SameRoom || result->Kind == TCheckInKind::Moved;
        if (IsHiddenMove(*result)) {
            if (!QueueMoveOut(*result, reservation, flags))
                return false;
        } else if (wasInHouse && !changes->empty() && Dispatcher.GetContext().GetOptions().ReportChanges)
            result->Codes.Replace("CG", *changes);
        else
            result->Codes.Remove("CG");
        QueueStatus(reservation, result->Codes, flags);
        return true;
    });
}

std::optional<TCheckInResult> TGuestBook::StoreCheckIn(bool preCheckIn, int station, const TReservation& reservation,
                                                       const TClientRoom& room, int roomType) {
    TSQLInhouseState& inhouse = InhouseState(Dispatcher);
    TCheckInResult result = inhouse.StoreCheckIn(room.Client, room.RoomName, reservation.ResNo, station);
    // A guest whose rows were refused is not in house, however the messages would tell it.
    if (result.Kind == TCheckInKind::Failed || !inhouse.WriteRoom(room.Client, room.RoomName, roomType, true))
        return std::nullopt;

    if (preCheckIn)
        result.Codes.Add("PC", "1");
    const bool asCheckIn = preCheckIn || IsHiddenMove(result);
    result.Codes.AddInt("UA", asCheckIn ? TUpdateAction::CheckIn : static_cast<int>(result.Kind));
    return result;
}

/// A move that has to be told as a check-out and a check-in.
bool TGuestBook::IsHiddenMove(const TCheckInResult& result) const {
    return result.Kind == TCheckInKind::Moved && !Dispatcher.GetContext().GetOptions().MovesAllowed;
}

/// Tells what has become of the room that the guest has left.
bool TGuestBook::QueueMoveOut(TCheckInResult& move, const TReservation& reservation, const TXmlFlags& flags) {
    if (move.OtherResNo != 0)
        return QueueCheckInStatus(reservation.Client, move.OtherResNo, flags);
    const auto stored = GetStoredFlags(reservation);
    if (!stored)
        return false;
    move.OldRoomCodes.ReplaceInt("UA", TUpdateAction::CheckOut);
    QueueStatus(reservation, move.OldRoomCodes, *stored);
    return true;
}

/// The list of guests shows neither wake-up calls nor messages, so those may have changed all the same.
void TGuestBook::QueueUnchangedGuest(const TReservation& reservation, const TXmlFlags& codes, const TXmlFlags& flags) {
    if (reservation.ResNo == 0)
        return;

    const TFeatureSet features = Features(Dispatcher);
    if (features.WakeupCalls)
        Queue(TMessageKind::RetrieveGuestWakeup, TAutomateNumber::GetGuestWakeup, reservation, codes, flags);
    else if (features.GuestMessages && !Dispatcher.GetCommandFlags().IsFlagRegistered("UM"))
        Queue(TMessageKind::RetrieveGuestMessage, TAutomateNumber::GetGuestMessage, reservation, codes, {});
}

/// Announces a room's new master, with the fields in which this guest differs from the former one.
bool TGuestBook::QueueCheckInStatus(int client, int resNo, const TXmlFlags& formerFlags) {
    if (IsEmpty(formerFlags) || !Features(Dispatcher).AuthorizationSwitch)
        return true;
    auto read = InhouseState(Dispatcher).GetGuestRoomCodes(client, resNo);
    if (!read)
        return false;
    std::optional<TGuestRoomCodes> master = *std::move(read);
    if (!master)
        return true;

    std::vector<xstring> changed = Dispatcher.GetCommandFlags().GetRegisteredFlags();
    std::erase_if(changed, [&](const xstring& code) { return master->Flags.Get(code) == formerFlags.Get(code); });

    master->Codes.Add("IM", "1");
    master->Codes.Add("NM", "1");
    master->Codes.AddInt("UA", TUpdateAction::DataChange);
    if (!changed.empty())
        master->Codes.Add("CG", Join(changed, "|"));
    QueueStatus({.ResNo = resNo, .Client = client}, master->Codes, master->Flags);
    return true;
}

// Departures.

bool TGuestBook::CheckOutGuest(int station, const TReservation& reservation) {
    return Transact([&] {
        TSQLInhouseState& inhouse = InhouseState(Dispatcher);
        const auto stored = GetStoredFlags(reservation);
        if (!stored)
            return false;
        const TXmlFlags& flags = *stored;
        auto result = inhouse.StoreCheckOut(reservation.Client, reservation.ResNo, station);
        if (!result)
            return false;

        const TClientRoom room{reservation.Client, result->Codes.Get("RM")};
        const auto master = inhouse.GetMasterResNo(room.Client, room.RoomName);
        if (!master || (*master == 0 && !inhouse.SetRoomCheckIn(room.Client, room.RoomName, false)))
            return false;
        CheckWakeupCall(room);

        if (Features(Dispatcher).AuthorizationSwitch && !IsEmpty(result->Codes)) {
            result->Codes.AddInt("UA", TUpdateAction::CheckOut);
            if (reservation.State >= 0)
                result->Codes.AddInt("RS", reservation.State);
            QueueStatus(reservation, result->Codes, flags);
        }
        if (!WithdrawMessages(reservation, room) || !WithdrawCards(reservation, room, flags))
            return false;
        return result->OtherResNo == 0 || Dispatcher.GetContext().GetOptions().MovesAllowed ||
               QueueCheckInStatus(reservation.Client, result->OtherResNo, flags);
    });
}

bool TGuestBook::WithdrawMessages(const TReservation& reservation, const TClientRoom& room) {
    // Reservation 0 is no guest's: what is filed under it is not this departure's to withdraw.
    if (reservation.ResNo == 0)
        return true;
    TSQLInhouseState& inhouse = InhouseState(Dispatcher);
    const bool notify = Features(Dispatcher).GuestMessages;
    const auto unread = inhouse.ListGuestMessages(reservation.Client, reservation.ResNo, {.UnreadOnly = true});
    if (!unread)
        return false;
    for (const TGuestMessage& message : *unread) {
        if (notify)
            Dispatcher.OnGuestMessageRemoved(room, reservation.ResNo, message.Number);
        if (!inhouse.DeleteGuestMessage(reservation.Client, message.Number))
            return false;
    }
    if (notify && !unread->empty())
        Dispatcher.OnGuestMessagesChanged(room, reservation.ResNo);
    return true;
}

bool TGuestBook::WithdrawCards(const TReservation& reservation, const TClientRoom& room, const TXmlFlags& flags) {
    const auto cards = InhouseState(Dispatcher).DeleteGuestCards(reservation.Client, reservation.ResNo);
    if (!cards)
        return false;
    for (const xstring& card : *cards) {
        TXmlFlags codes;
        codes.Add("RM", room.RoomName);
        codes.Add("GC", card);
        codes.AddInt("UA", TUpdateAction::CheckOut);
        Queue(TMessageKind::GuestcardDelivery, TAutomateNumber::DeliverGuestcards, reservation, codes, flags);
    }
    return true;
}

// Room switches.

void TGuestBook::CreateSwitches() {
    if (!Features(Dispatcher).AuthorizationSwitch || !Dispatcher.GetMessageStore().IsOpen())
        return;

    TInstanceContext& instance = Dispatcher.GetContext();
    const bool stored = Transact([&] {
        const auto clients = instance.GetGeneric().ListClients();
        if (!clients)
            return false;
        for (const int client : *clients) {
            const auto rooms = instance.GetInhouseState().ListRooms(client);
            if (!rooms)
                return false;
            for (const xstring& room : *rooms) {
                if (!QueueSwitches({client, room}))
                    return false;
            }
        }
        return true;
    });
    if (!stored)
        instance.GetLog().Log("dispatcher: the room switches could not be stored", TLevel::Error);
}

bool TGuestBook::QueueSwitches(const TClientRoom& room) {
    const TSQLInhouseState& inhouse = InhouseState(Dispatcher);
    const auto roomType = inhouse.GetRoomType(room.Client, room.RoomName);
    if (!roomType)
        return false;
    if (!IsGuestRoom(*roomType))
        return true;

    const auto masterResNo = inhouse.GetMasterResNo(room.Client, room.RoomName);
    if (!masterResNo)
        return false;
    const TReservation master{.ResNo = *masterResNo, .Client = room.Client};
    const auto stored = inhouse.GetGuestRoomCodes(master.Client, master.ResNo);
    const auto checkedIn = inhouse.GetRoomCheckIn(room.Client, room.RoomName);
    if (!stored || !checkedIn)
        return false;
    auto [codes, flags] = stored->value_or(TGuestRoomCodes{});
    if (master.ResNo == 0)
        codes.Add("RM", room.RoomName);
    codes.Add("IM", "1");
    codes.AddInt("UA", TUpdateAction::CheckOut);
    codes.Add("LG", "1");
    Queue(TMessageKind::AuthorizationSwitch, TAutomateNumber::Dispatcher, master, codes, flags);

    if (*checkedIn) {
        codes.ReplaceInt("UA", TUpdateAction::CheckIn);
        codes.Remove("LG");
        codes.Add("FG", "1");
        Queue(TMessageKind::AuthorizationSwitch, TAutomateNumber::Dispatcher, master, codes, flags);
    }
    return true;
}

// Wake-up calls.

void TGuestBook::CheckWakeupCall(const TClientRoom& room) {
    if (room.Client == 0 || room.RoomName.empty() || !Features(Dispatcher).WakeupCalls)
        return;

    const scope_lock lock(Dispatcher);
    CompareWakeups(room);

    const auto read = Dispatcher.GetContext().GetWakeupCalls().GetWakeupCall(room.Client, room.RoomName);
    if (!read)
        return;
    if (const auto& call = *read; call && call->Wakeup.WakeUpTime.IsElapsed(OverdueWakeupSeconds)) {
        Dispatcher.OnWakeupOverdue(room, call->Wakeup.WakeNumber, call->Wakeup.WakeUpTime);
        CompareWakeups(room);
    }
}

void TGuestBook::CompareWakeups(const TClientRoom& room) {
    const auto wishes = InhouseState(Dispatcher).ListGuestWakeups(room.Client, room.RoomName);
    // Guests that cannot be read wish for nothing that could be told apart from the call.
    if (!wishes)
        return;
    const TGuestWakeup wish = wishes->empty() ? TGuestWakeup{} : wishes->front();
    const auto stored = Dispatcher.GetContext().GetWakeupCalls().GetWakeupCall(room.Client, room.RoomName);
    if (!stored)
        return;
    const TGuestWakeup call = stored->value_or(TWakeupCall{}).Wakeup;
    if (Differ(wish.WakeUpTime, call.WakeUpTime))
        Dispatcher.OnWakeupDifference(room, wish, call.WakeNumber, call.WakeUpTime);
}

// Shared steps.

std::optional<TXmlFlags> TGuestBook::GetStoredFlags(const TReservation& reservation) const {
    const auto flags = InhouseState(Dispatcher).GetGuestFlags(reservation.Client, reservation.ResNo);
    if (!flags)
        return std::nullopt;
    return flags->value_or(TXmlFlags{});
}

void TGuestBook::QueueStatus(const TReservation& reservation, const TXmlFlags& codes, const TXmlFlags& flags) {
    Queue(TMessageKind::RetrieveCheckInStatus, TAutomateNumber::GetCheckInStatus, reservation, codes, flags);
}

void TGuestBook::Queue(int kind, int automate, const TReservation& reservation, const TXmlFlags& codes,
                       const TXmlFlags& flags) {
    Dispatcher.GetMessageStore().Append({.Kind = kind,
                                         .Automate = automate,
                                         .Client = reservation.Client,
                                         .Command = codes.Str(),
                                         .Flags = flags.Str(),
                                         .ResNo = reservation.ResNo});
}

}  // namespace orvan
