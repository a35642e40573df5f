#include "engine/dispatch/pms_calls.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>

#include "base/log/log.h"
#include "base/text/encoding.h"
#include "base/text/printable.h"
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

/// How a number of a call is written: reservations unsigned, hotels signed, and the PMS's other numbers either way.
enum class TNumberKind { Unsigned, Signed, Either };

struct TNumberField {
    std::string_view Name;
    TNumberKind Kind = TNumberKind::Either;
};

constexpr TNumberField GuestFields[] = {
    {"ResNo", TNumberKind::Unsigned},   {"LornHotel", TNumberKind::Signed}, {"Check"}, {"StationID"}, {"State"},
    {"RoomType", TNumberKind::Unsigned}};
constexpr TNumberField GuestcardFields[] = {
    {"TAN"},   {"StationID"},     {"LornHotel", TNumberKind::Signed}, {"ResNo", TNumberKind::Unsigned},
    {"Check"}, {"InvalidateKeys"}};
constexpr TNumberField NewDayFields[] = {{"LornHotel", TNumberKind::Signed}};

/// 0 for an element that is missing or empty; nothing for one that is not wholly a number of its kind, such as "abc",
/// "true" or "-5" for a reservation. An unsigned number above 2^31 is held as the int of the same bits.
std::optional<int> ReadNumber(std::string_view text, TNumberKind kind) {
    switch (kind) {
    case TNumberKind::Unsigned:
        if (const auto number = ReadNumberIfGiven<uint32_t>(text))
            return static_cast<int>(*number);
        return std::nullopt;
    case TNumberKind::Signed:
        return ReadNumberIfGiven<int32_t>(text);
    case TNumberKind::Either:
        break;
    }
    const auto number = ReadNumberIfGiven<int64_t>(text);
    if (!number || *number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(static_cast<uint32_t>(*number));
}

/// The first field whose number does not read, as "<name> '<text>'"; empty when all read.
template <typename TGet>
xstring FindUnreadableNumber(std::span<const TNumberField> fields, const TGet& get) {
    for (const TNumberField& field : fields) {
        if (const xstring text = get(field.Name); !ReadNumber(text, field.Kind))
            return Concat(field.Name, " '", text, '\'');
    }
    return {};
}

/// A child of the called function's element. Call only after FindUnreadableNumber has found all readable.
int GetNumber(const XSOAP& call, std::string_view name, TNumberKind kind = TNumberKind::Either) {
    return ReadNumber(call.GetCursorValue(name), kind).value_or(0);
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

// The PMS is answered that the call was taken: sent again, it would be refused again. Whoever runs the interface has
// to see to it.
bool TPmsCalls::ReportRefusal(std::string_view function, std::string_view field, std::string_view what) {
    const xstring text = Printable(Concat("dispatcher: ", function, ": the number ", field,
                                          " cannot be read as a whole, so the ", what, " is ignored"));
    TInstanceContext& instance = Dispatcher.GetContext();
    instance.GetLog().Log(text, TLevel::Warning);
    TXmlFlags command;
    command.Add("EM", text);
    const auto client = instance.GetGeneric().GetFirstClient();
    if (!client)
        return ReportUnreadableClients(client.Status());
    return Dispatcher.GetMessageStore().Append({.Kind = TMessageKind::KivError,
                                                .Automate = TAutomateNumber::KivErrorMessage,
                                                .Client = *client,
                                                .Command = command.Str()}) != 0;
}

std::optional<bool> TPmsCalls::IsServed(int client) const {
    if (client == 0)
        return false;
    const auto served = Dispatcher.GetContext().GetGeneric().HasClient(client);
    if (!served) {
        ReportUnreadableClients(served.Status());
        return std::nullopt;
    }
    return *served;
}

// A call that could not be carried out is not answered as taken: the PMS sends it again.
bool TPmsCalls::ReportUnreadableClients(const SQLite::TSQLStatus& failure) const {
    Dispatcher.GetContext().GetLog().Log(
        Concat("dispatcher: the clients could not be read (", failure.Error, "), so the call is not taken"),
        TLevel::Warning);
    return false;
}

// Guests.

bool TPmsCalls::ReadGuestList(XSOAP& call, std::string_view function, std::string_view infoName, bool preCheckIn) {
    if (!call.SelectEntryPoint())
        return true;
    Dispatcher.LogReceived(XXML(call.Str(TXmlStyle::Plain)));

    return Dispatcher.GetGuestBook().Transact([&] {
        return std::ranges::all_of(call.Children(call.GetCursor(), infoName),
                                   [&](const TXmlNode* info) { return ReadGuest(call, function, info, preCheckIn); });
    });
}

// Read as far as they go, the numbers of an entry would be another guest, or a check-out for a check-in.
bool TPmsCalls::ReadGuest(const XSOAP& call, std::string_view function, const TXmlNode* info, bool preCheckIn) {
    if (const xstring unreadable =
            FindUnreadableNumber(GuestFields, [&](std::string_view name) { return call.Get(info, name); });
        !unreadable.empty()) {
        return ReportRefusal(function, unreadable, "guest entry");
    }
    const auto number = [&](std::string_view name) {
        const auto* field = std::ranges::find(GuestFields, name, &TNumberField::Name);
        return ReadNumber(call.Get(info, name), field->Kind).value_or(0);
    };
    TReservation reservation{.ResNo = number("ResNo"), .Client = number("LornHotel")};
    if (reservation.ResNo == 0)
        return true;
    if (const auto served = IsServed(reservation.Client); !served || !*served)
        return served.has_value();

    TGuestBook& guests = Dispatcher.GetGuestBook();
    if (!preCheckIn && number("Check") == 0) {
        if (call.Exist(info, "State"))
            reservation.State = number("State");
        return guests.CheckOutGuest(number("StationID"), reservation);
    }

    TClientRoom room{reservation.Client, call.Get(info, "RoomNo")};
    room.RoomName.ConvertEncoding(Utf8, Dispatcher.GetVantorEncoding());
    return room.RoomName.empty() || guests.AnnounceGuest(preCheckIn, number("StationID"), reservation, room,
                                                         ReadRoomType(call.Get(info, "RoomType")).value_or(0));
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
    if (const xstring unreadable =
            FindUnreadableNumber(GuestcardFields, [&](std::string_view name) { return call.GetCursorValue(name); });
        !unreadable.empty()) {
        return ReportRefusal("ChangeGuestcard", unreadable, "call");
    }
    const int client = GetNumber(call, "LornHotel", TNumberKind::Signed);
    if (GetNumber(call, "TAN") == 0 || GetNumber(call, "StationID") == 0)
        return true;
    if (const auto served = IsServed(client); !served || !*served)
        return served.has_value();

    // The sending station forgets the change once it is acknowledged.
    if (!StoreGuestcard(call, client))
        return false;
    AcknowledgeGuestcard(call, client);
    return true;
}

bool TPmsCalls::StoreGuestcard(const XSOAP& call, int client) {
    const TGuestCard card{client, GetNumber(call, "ResNo", TNumberKind::Unsigned), call.GetCursorValue("Guestcard")};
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
        // Withdrawing a card that was never stored is no failure; one that cannot be looked up is, or it would stay
        // valid.
        if (!valid) {
            const auto stored = inhouse.FindGuestCards({.Identifier = card.CardIdentifier});
            if (!stored || stored->empty())
                return stored.Ok();
        }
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
    if (!call.SelectEntryPoint())
        return true;
    if (const xstring unreadable =
            FindUnreadableNumber(NewDayFields, [&](std::string_view name) { return call.GetCursorValue(name); });
        !unreadable.empty()) {
        return ReportRefusal("NewDay", unreadable, "call");
    }
    const int client = GetNumber(call, "LornHotel", TNumberKind::Signed);
    if (const auto served = IsServed(client); !served || !*served)
        return served.has_value();

    TXmlFlags command;
    command.Add("DT", call.GetCursorValue("Date"));
    return QueueInhouseCheck(client, command.Str());
}

bool TPmsCalls::OnSyncStatus(XSOAP&) {
    const auto clients = Dispatcher.GetContext().GetGeneric().ListClients();
    if (!clients)
        return ReportUnreadableClients(clients.Status());
    bool complete = true;
    for (const int client : *clients)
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
