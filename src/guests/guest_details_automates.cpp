#include "guests/guest_details_automates.h"

#include <algorithm>

#include "db/sql_inhouse_state.h"
#include "engine/dispatch/dispatcher.h"
#include "guests/reported_flags.h"

namespace orvan {
namespace {

constexpr TPmsQuestion ValidResNo{"ValidResNo", "Reservation enquiry sent", "ValidResNo"};
constexpr TPmsQuestion GuestInquiry{"GuestInquiry", "Advanced guest enquiry sent", "GuestInquiry"};
constexpr TPmsQuestion RoomDetails{"RoomDetails", "Extension Enquiry sent", "RoomDetailsResult"};
constexpr TPmsQuestion GuestFlagsModify{"GuestFlagsModify", "Change guest info sent", "GuestFlagsModify"};

/// The State of a reservation that is in house.
constexpr int ValidReservation = 1;

}  // namespace

// Check-in status.

TGetCheckInStatusAutomate::TGetCheckInStatusAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::GetCheckInStatus, {TMessageKind::RetrieveCheckInStatus},
                       {ValidResNo}) {}

void TGetCheckInStatusAutomate::Begin() {
    const bool preCheckIn = BufferedCommand.GetBool("PC");
    if (UpdateAction() != TUpdateAction::CheckOut && ResNo() != 0 && !preCheckIn)
        Ask(ValidResNo, {ResNoField()});
    else
        PassOn(TMessageKind::RetrieveGuestDetails, TAutomateNumber::GetGuestDetails);
}

void TGetCheckInStatusAutomate::OnAnswer() {
    // Read as 0, a state that does not read whole would check the guest out.
    const xstring state = GetReplyField("State");
    const auto number = ReadInt32(state);
    if (!number)
        RefuseNumber("State", state);
    else if (*number == ValidReservation)
        PassOn(TMessageKind::RetrieveGuestDetails, TAutomateNumber::GetGuestDetails);
    else
        Conclude([&] { return Dispatcher.GetGuestBook().CheckOutGuest(BufferedCommand.GetInt("PS"), Reservation()); });
}

// Details.

TGetGuestDetailsAutomate::TGetGuestDetailsAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::GetGuestDetails, {TMessageKind::RetrieveGuestDetails},
                       {GuestInquiry}) {}

void TGetGuestDetailsAutomate::Begin() {
    if (!BufferedMessage->Flags.empty())
        return PassOn(TMessageKind::RetrieveRoomExtensions, TAutomateNumber::GetExtensions);
    if (UpdateAction() == TUpdateAction::CheckOut || ResNo() == 0) {
        return Conclude([&] {
            const auto known = GetKnownFlags();
            return known && FollowUp(TMessageKind::RetrieveRoomExtensions, TAutomateNumber::GetExtensions, *known);
        });
    }

    std::vector<TRequestField> fields{ResNoField()};
    for (const xstring& code : Dispatcher.GetCommandFlags().GetRegisteredFlags())
        fields.emplace_back("Flag", code);
    Ask(GuestInquiry, fields);
}

void TGetGuestDetailsAutomate::OnAnswer() {
    // Unsigned, as it was asked for: "-5" is not the answer about 4294967291.
    if (ReadWholeNumber<uint32_t>(GetReplyField("ResNo")) != static_cast<uint32_t>(ResNo()))
        return GetReplyField("Note") == "ResNo_NotExist" ? SetIdle() : OnUnexpectedAnswer();

    const TXmlFlags flags = GetReportedFlags();
    Conclude([&] {
        const auto changes = Inhouse.UpdateGuestDetails(Client(), ResNo(), flags);
        if (!changes)
            return false;
        if (!changes->empty())
            BufferedCommand.Replace("CG", *changes);
        return FollowUp(TMessageKind::RetrieveRoomExtensions, TAutomateNumber::GetExtensions, flags);
    });
}

/// The stored flags, or sample values for a guest who has none; nothing when the guest cannot be read.
std::optional<TXmlFlags> TGetGuestDetailsAutomate::GetKnownFlags() const {
    auto stored = Inhouse.GetGuestFlags(Client(), ResNo());
    if (!stored)
        return std::nullopt;
    if (*stored)
        return **std::move(stored);

    TXmlFlags samples;
    for (const xstring& code : Dispatcher.GetCommandFlags().GetRegisteredFlags()) {
        if (const xstring value = TCommandFlags::GetFlagTestValue(code); !value.empty())
            samples.Add(code, value);
    }
    return samples;
}

TXmlFlags TGetGuestDetailsAutomate::GetReportedFlags() const {
    TXmlFlags flags;
    for (const xstring& code : Dispatcher.GetCommandFlags().GetRegisteredFlags()) {
        if (DeviceMessage.ExistTag(code))
            AddReportedFlag(flags, code, GetReplyField(code));
    }
    if (const xstring room = GetReplyField("Room"); !room.empty())
        flags.Replace("RM", room);
    return flags;
}

// Extensions.

TGetExtensionsAutomate::TGetExtensionsAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::GetExtensions, {TMessageKind::RetrieveRoomExtensions},
                       {RoomDetails}) {}

void TGetExtensionsAutomate::Begin() {
    const bool firstGuest = BufferedCommand.GetBool("FG");
    const bool movesIn = UpdateAction() == TUpdateAction::CheckIn || UpdateAction() == TUpdateAction::Move;
    const xstring room = ToVantorEncoding(Room().RoomName);
    if (firstGuest && movesIn && IsSendableRoomName(room))
        Ask(RoomDetails, {HotelField(), {"Room", room}});
    else
        PassOn(TMessageKind::RetrieveGuestWakeup, TAutomateNumber::GetGuestWakeup);
}

void TGetExtensionsAutomate::OnAnswer() {
    // Kept signed, so "4294967291" would be stored as -5.
    for (const TXmlNode* entry : GetReplyEntries("Extension")) {
        if (const xstring text = DeviceMessage.Get(entry, "Group"); !ReadNumberIfAny<int32_t>(text))
            return RefuseNumber("Group", text);
    }
    Conclude([&] {
        return StoreExtensions() && FollowUp(TMessageKind::RetrieveGuestWakeup, TAutomateNumber::GetGuestWakeup);
    });
}

bool TGetExtensionsAutomate::StoreExtensions() {
    const xstring room = Room().RoomName;
    const auto write = [&](const TXmlNode* entry) {
        const auto field = [&](std::string_view name) { return DeviceMessage.Get(entry, name); };
        return Inhouse.WriteExtension(Client(), room,
                                      {.Extension = field("Ext"),
                                       .Wakeup = field("Wakeup").ToNumber<bool>(),
                                       .Switch = !field("NoSwitch").ToNumber<bool>(),
                                       .Lamp = !field("NoLamp").ToNumber<bool>(),
                                       .Groups = ReadNumberIfAny<int32_t>(field("Group")).value_or(0)});
    };
    return Inhouse.DeleteExtensions(Client(), room) && std::ranges::all_of(GetReplyEntries("Extension"), write) &&
           Inhouse.SetWakeupExtension(Client(), room);
}

// Changes.

TChangeGuestDetailsAutomate::TChangeGuestDetailsAutomate(TDispatcher& dispatcher)
    : TRequestAutomate(dispatcher, TAutomateNumber::ChangeGuestDetails, {TMessageKind::ChangeGuestDetails},
                       {GuestFlagsModify}) {}

void TChangeGuestDetailsAutomate::Begin() {
    if (BufferedCommand.GetInt("RN") == ResNo())
        BufferedCommand.Remove("RN");

    std::vector<TRequestField> fields{ResNoField()};
    for (const xstring& code : BufferedCommand.GetFieldNames().Split("|")) {
        const xstring value = BufferedCommand.Get(code);
        fields.emplace_back(code, value.empty() ? " " : value);
    }
    AskIf(ResNo() != 0, GuestFlagsModify, fields);
}

}  // namespace orvan
