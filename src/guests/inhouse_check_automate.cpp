#include "guests/inhouse_check_automate.h"

#include <algorithm>
#include <optional>
#include <set>

#include "base/text/printable.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "db/sql_inhouse_state.h"
#include "engine/context.h"
#include "engine/dispatch/dispatcher.h"
#include "engine/pms/vantor_communication.h"
#include "guests/reported_flags.h"

namespace orvan {
namespace {

constexpr std::string_view Function = "InhouseInquiry";
constexpr std::string_view InquirySent = "InhouseInquiry sent";
/// Nothing here asks for a forecast; a reply in this state counts as one to the inquiry.
constexpr std::string_view ForecastInquirySent = "ForecastInquiry sent";

/// The list is costly for the PMS, so it is not asked for more often than this.
constexpr auto InquiryPause = 30s;

/// A reservation number is written unsigned and held as the int of the same bits, so "-5" is refused rather than
/// taken for 4294967291.
std::optional<int> ReadResNo(std::string_view text) {
    const auto number = ReadWholeNumber<uint32_t>(text);
    return number ? std::optional(static_cast<int>(*number)) : std::nullopt;
}

}  // namespace

TInhouseCheckAutomate::TInhouseCheckAutomate(TDispatcher& dispatcher)
    : TAutomateEx(dispatcher, TAutomateNumber::InhouseCheck),
      AllowFlagSuppression(Instance.GetConfig().GetBool("Config", "AllowFlagSuppression")) {}

void TInhouseCheckAutomate::InitStates() {
    Accept({TMessageKind::InhouseCheck});
    AddState(InquirySent);
    AddState(ForecastInquirySent);
}

void TInhouseCheckAutomate::HandleBufferedMessage() {
    EnterBusy();
    if (!IsWorthAsking(BufferedMessage->Client)) {
        Finish(TIdleReason::Cleanup);
        return;
    }

    BeginRequest(Function);
    AddField("LornHotel", BufferedMessage->Client);
    AddField("StationID", Instance.GetVantor().GetStationNumber());
    for (const xstring& code : Dispatcher.GetCommandFlags().GetRegisteredFlags())
        AddField("Flag", code);
    if (AllowFlagSuppression)
        AddField("AllowFlagSuppression", "1");
    SendRequest(InquirySent);
}

bool TInhouseCheckAutomate::IsWorthAsking(int client) const {
    if (const auto last = LastInhouseResponse.find(client); last != LastInhouseResponse.end()) {
        const auto elapsed = platform::TClock::now() - last->second;
        if (elapsed < platform::LongWait(InquiryPause)) {
            Log(Concat("drop inhouse check, last successful vantor response received before ", elapsed / 1s,
                       "s (prevent overload)"),
                TLevel::Routine);
            return false;
        }
    }
    if (!Instance.GetVantor().HasClient(client)) {
        Log(Concat("drop inhouse check for unknown vantor client: ", client), TLevel::Routine);
        return false;
    }
    return true;
}

void TInhouseCheckAutomate::HandleDeviceMessage() {
    LogReceived();
    if (BufferedMessage && GetReplyName() == Function)
        ApplyList();
    else if ((IsInState(InquirySent) || IsInState(ForecastInquirySent)) && GetReplyName() != "ArrivingReservations")
        RejectAnswer(Concat("the unexpected answer <", GetReplyName(), ">"));
    else
        Finish(TIdleReason::Finished);
}

void TInhouseCheckAutomate::ApplyList() {
    const auto arrival = platform::TClock::now();
    const int client = BufferedMessage->Client;
    {
        // No other automate is to start on a guest before the day change is through. An empty list that finds
        // nobody in house changes no guest, and holds up nobody.
        std::optional<TDeliveryPause> pause;
        if (const xstring refusal = FindUnreadableNumber(client); !refusal.empty()) {
            // Left out, that guest would be checked out; so none of the list is taken, and the guests stay as they
            // are until a list can be read.
            Log(Printable(refusal), TLevel::Warning);
            if (!MessageStore.Transact([&] { RaiseInterfaceError(refusal); }))
                Log("the interface error of that list could not be stored", TLevel::Error);
        } else if (const auto inHouse = Instance.GetInhouseState().ListGuestsOfClient(client);
                   !DeviceMessage.FindAll(Function, "Reservation").empty() || !inHouse || !inHouse->empty()) {
            // Guests that cannot be read are not taken for an empty hotel: the list is stored, which fails the
            // same way and asks again later.
            pause.emplace(MessageStore);
            if (!StoreGuests(client)) {
                ReportRefusal("the guests in house could not be stored, ask again later");
                Delay(InquiryPause);
                return;
            }
        }
        const xstring date = GetReplyField("LornDate");
        Dispatcher.GetGuestBook().SetVantorDate(date.empty() ? BufferedCommand.Get("DT") : date);
    }
    LastInhouseResponse[client] = arrival;
    Finish(TIdleReason::Finished);
}

/// The report of the first reservation whose number or room type does not read whole; empty when every one does.
xstring TInhouseCheckAutomate::FindUnreadableNumber(int client) const {
    const auto refusal = [client](std::string_view field, std::string_view text) {
        return Concat("the guests in house of client ", client, " are left as they are: the ", field, " '", text,
                      "' of the PMS's list cannot be read as a whole");
    };
    for (const TXmlNode* entry : DeviceMessage.FindAll(Function, "Reservation")) {
        if (const xstring text = DeviceMessage.Get(entry, "ResNo"); !ReadResNo(text))
            return refusal("ResNo", text);
        if (const xstring text = DeviceMessage.Get(entry, "RoomType"); !ReadRoomType(text))
            return refusal("RoomType", text);
    }
    return {};
}

/// Announces every guest of the reply and checks out all others, in one transaction.
bool TInhouseCheckAutomate::StoreGuests(int client) {
    TGuestBook& guests = Dispatcher.GetGuestBook();
    const int station = BufferedCommand.GetInt("PS");
    const bool withFlags = !GetReplyField("AllowFlagSuppression").ToNumber<bool>();
    return guests.Transact([&] {
        std::set<int> listed;
        for (const TXmlNode* entry : DeviceMessage.FindAll(Function, "Reservation")) {
            const TReservation guest{.ResNo = ReadResNo(DeviceMessage.Get(entry, "ResNo")).value_or(0),
                                     .Client = client};
            listed.insert(guest.ResNo);
            if (!StoreGuest(station, guest, entry, withFlags))
                return false;
        }
        const auto inHouse = Instance.GetInhouseState().ListGuestsOfClient(client);
        return inHouse && std::ranges::all_of(*inHouse, [&](const TReservation& guest) {
                   return listed.contains(guest.ResNo) || guests.CheckOutGuest(station, guest);
               });
    });
}

bool TInhouseCheckAutomate::StoreGuest(int station, const TReservation& guest, const TXmlNode* entry, bool withFlags) {
    TGuestBook& guests = Dispatcher.GetGuestBook();
    const TClientRoom room{guest.Client, DeviceMessage.Get(entry, "Room")};
    // Read whole before the list is taken.
    const int roomType = ReadRoomType(DeviceMessage.Get(entry, "RoomType")).value_or(0);
    if (!withFlags)
        return guests.AnnounceGuest(false, station, guest, room, roomType);

    TXmlFlags flags;
    for (const xstring& code : Dispatcher.GetCommandFlags().GetRegisteredFlags()) {
        if (const TXmlNode* field = entry->FindChild(code))
            AddReportedFlag(flags, code, field->GetValue());
    }
    return guests.UpdateInhouseGuest(false, station, guest, room, roomType, flags);
}

// Under the store lock, which the call "SyncStatus" holds while it tests and sets the mark: one that comes just as this
// check ends must be queued, and not be taken for a check that is still to come.
void TInhouseCheckAutomate::Finish(TIdleReason reason) {
    const scope_lock lock(MessageStore);
    const std::optional<TMessage> message = BufferedMessage;
    SetIdle(reason);
    // A next check that cannot be read counts as none: the mark would otherwise stay with nothing left to clear it,
    // and the next "SyncStatus" would be only logged.
    if (message) {
        const auto next = MessageStore.GetNextMessage(*message);
        Instance.GetVantor().SetSyncPending(message->Client, next && next->has_value());
    }
}

}  // namespace orvan
