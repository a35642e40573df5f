#include "engine/dispatch/pms_calls.h"

#include <algorithm>

#include "base/log/log.h"
#include "base/text/encoding.h"
#include "base/text/xstream.h"
#include "base/xml/xsoap.h"
#include "db/sql_generic.h"
#include "db/sql_inhouse_state.h"
#include "engine/automate/automate.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_communication.h"

namespace orvan {
namespace {

/// A child of the called function's element. 0, as for no number, when it is not wholly a number of 32 bits: read as
/// it stands, it would be another guest's.
int GetNumber(const XSOAP& call, std::string_view name) {
    return ReadInt32(call.GetCursorValue(name)).value_or(0);
}

}  // namespace

TCallOutcome TPmsCalls::HandleRequest(std::string_view function, const std::string& body) {
    struct THandler {
        std::string_view Function;
        bool (TPmsCalls::*Handle)(XSOAP&);  // false when it could not be stored
        bool NeedsDocument = false;
    };
    static constexpr THandler Handlers[] = {
        {"AuthorizationSwitch", &TPmsCalls::OnAuthorizationSwitch, true},
        {"PreAuthorizationSwitch", &TPmsCalls::OnPreAuthorizationSwitch, true},
        {"Forecast", &TPmsCalls::OnForecast, true},
        {"ChangeGuestcard", &TPmsCalls::OnChangeGuestcard},
        {"ChangeGuestcardResult", &TPmsCalls::OnChangeGuestcardResult},
        {"NewDay", &TPmsCalls::OnNewDay},
        {"SyncStatus", &TPmsCalls::OnSyncStatus},
        {"RoomStatus", &TPmsCalls::OnRoomStatus},
    };

    if (!Dispatcher.IsInitialized())
        return TCallOutcome::Unknown;

    XSOAP call(body);
    if (const auto* handler = std::ranges::find(Handlers, function, &THandler::Function);
        handler != std::end(Handlers)) {
        if (handler->NeedsDocument && !call.IsValid())
            return TCallOutcome::Unknown;
        return (this->*handler->Handle)(call) ? TCallOutcome::Taken : TCallOutcome::NotStored;
    }

    if (body.empty()) {
        Dispatcher.GetContext().GetLog().Log(
            Concat("dispatcher: handle request without data object - unknown action: ", function), TLevel::Warning);
        return TCallOutcome::Unknown;
    }
    const scope_lock lock(Dispatcher);
    return Dispatcher.HandleSOAPRequest(function, call) ? TCallOutcome::Taken : TCallOutcome::Unknown;
}

bool TPmsCalls::IsServed(int client) const {
    return client != 0 && Dispatcher.GetContext().GetGeneric().HasClient(client);
}

// Guests.

bool TPmsCalls::ReadGuestList(XSOAP& call, std::string_view infoName, bool preCheckIn) {
    if (!call.SelectEntryPoint())
        return true;
    Dispatcher.LogReceived(XXML(call.Str(TXmlStyle::Plain)));

    return Dispatcher.GetGuestBook().Transact([&] {
        return std::ranges::all_of(call.Children(call.GetCursor(), infoName),
                                   [&](const TXmlNode* info) { return ReadGuest(call, info, preCheckIn); });
    });
}

bool TPmsCalls::ReadGuest(const XSOAP& call, const TXmlNode* info, bool preCheckIn) {
    const auto number = [&](std::string_view name) { return ReadInt32(call.Get(info, name)).value_or(0); };
    TReservation reservation{.ResNo = number("ResNo"), .Client = number("LornHotel")};
    if (reservation.ResNo == 0 || !IsServed(reservation.Client))
        return true;

    TGuestBook& guests = Dispatcher.GetGuestBook();
    if (!preCheckIn && number("Check") == 0) {
        if (call.Exist(info, "State"))
            reservation.State = number("State");
        return guests.CheckOutGuest(number("StationID"), reservation);
    }

    TClientRoom room{reservation.Client, call.Get(info, "RoomNo")};
    room.RoomName.ConvertEncoding(Utf8, Dispatcher.GetVantorEncoding());
    return room.RoomName.empty() || guests.AnnounceGuest(preCheckIn, number("StationID"), reservation, room,
                                                         ReadRoomType(call.Get(info, "RoomType")));
}

bool TPmsCalls::OnRoomStatus(XSOAP& call) {
    if (call.SelectEntryPoint())
        Dispatcher.LogReceived(XXML(call.Str(TXmlStyle::Plain)));
    return true;
}

// Key cards.

bool TPmsCalls::OnChangeGuestcard(XSOAP& call) {
    if (!call.SelectEntryPoint())
        return true;
    const int client = GetNumber(call, "LornHotel");
    if (GetNumber(call, "TAN") == 0 || GetNumber(call, "StationID") == 0 || !IsServed(client))
        return true;

    // The sending station forgets the change once it is acknowledged.
    if (!StoreGuestcard(call, client))
        return false;
    AcknowledgeGuestcard(call, client);
    return true;
}

bool TPmsCalls::StoreGuestcard(const XSOAP& call, int client) {
    const TGuestCard card{client, GetNumber(call, "ResNo"), call.GetCursorValue("Guestcard")};
    const xstring room = call.GetCursorValue("Room");
    if (card.ResNo == 0 || card.CardIdentifier.empty() || room.empty())
        return true;

    const bool valid = GetNumber(call, "Check") != 0;
    TXmlFlags command;
    command.Add("RM", room);
    command.Add("GC", card.CardIdentifier);
    command.AddInt("IK", GetNumber(call, "InvalidateKeys") != 0);
    command.AddInt("UA", valid ? TUpdateAction::CheckIn : TUpdateAction::CheckOut);

    TSQLInhouseState& inhouse = Dispatcher.GetContext().GetInhouseState();
    return Dispatcher.GetGuestBook().Transact([&] {
        // Withdrawing a card that was never stored is no failure.
        if (!valid && inhouse.FindGuestCards({.Identifier = card.CardIdentifier}).empty())
            return true;
        return (valid ? inhouse.AddGuestCard(card) : inhouse.DeleteGuestCard(card)) &&
               Dispatcher.GetMessageStore().Append({.Kind = TMessageKind::GuestcardDelivery,
                                                    .Automate = TAutomateNumber::DeliverGuestcards,
                                                    .Client = client,
                                                    .Command = command.Str(),
                                                    .ResNo = card.ResNo}) != 0;
    });
}

void TPmsCalls::AcknowledgeGuestcard(const XSOAP& call, int client) {
    constexpr std::string_view Root = "DispatchSOAPCall";
    XXML answer;
    answer.Add(Root, "Function", "ChangeGuestcardResult");
    answer.Add(Root, "RemoteID", call.GetCursorValue("StationID"));
    answer.Add(Root, "SendingStation", Dispatcher.GetContext().GetVantor().GetStationNumber());
    answer.Add(Root, "TargetHotel", call.GetCursorValue("LornHotel"));
    answer.AddChild(answer.AddNode(Root, "Parameters"), "TAN", call.GetCursorValue("TAN"));
    Dispatcher.SendPacket(client, answer, nullptr);
}

bool TPmsCalls::OnChangeGuestcardResult(XSOAP& call) {
    if (const auto automate = Dispatcher.FindAutomateInState("ChangeGuestcardResult pending"))
        automate->AssignResponse(call);
    return true;
}

// In-house checks.

bool TPmsCalls::OnNewDay(XSOAP& call) {
    if (!call.SelectEntryPoint() || !IsServed(GetNumber(call, "LornHotel")))
        return true;

    TXmlFlags command;
    command.Add("DT", call.GetCursorValue("Date"));
    return QueueInhouseCheck(GetNumber(call, "LornHotel"), command.Str());
}

bool TPmsCalls::OnSyncStatus(XSOAP&) {
    bool complete = true;
    for (const int client : Dispatcher.GetContext().GetGeneric().ListClients())
        complete &= StartSync(client);
    return complete;
}

bool TPmsCalls::StartSync(int client) {
    TInstanceContext& instance = Dispatcher.GetContext();
    TVantorCommunication& link = instance.GetVantor();

    // The mark is set only for a stored message, and under the store lock, so before the automate can clear it.
    const scope_lock dispatcherLock(Dispatcher);
    const scope_lock storeLock(Dispatcher.GetMessageStore());
    if (link.IsSyncPending(client)) {
        instance.GetLog().Log(Concat("dispatcher: inhouse check for client: ", client, " already in progress"),
                              TLevel::Routine);
        return true;
    }
    if (!QueueInhouseCheck(client, {}))
        return false;
    link.SetSyncPending(client, true);
    return true;
}

bool TPmsCalls::QueueInhouseCheck(int client, std::string command) {
    return Dispatcher.GetMessageStore().Append({.Kind = TMessageKind::InhouseCheck,
                                                .Automate = TAutomateNumber::InhouseCheck,
                                                .Client = client,
                                                .Command = std::move(command)}) != 0;
}

}  // namespace orvan
